// How fast TAudioReader turns files into analysis samples:
//   media_reader_bench RATE FILE...
// prints, per file, the seconds of sound, the seconds it took and the ratio.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "events/error.h"
#include "media/audio_reader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: media_reader_bench RATE FILE...\n");
    return 2;
  }
  const int rate = std::atoi(argv[1]);
  try {
    for (int i = 2; i < argc; ++i) {
      const auto started = std::chrono::steady_clock::now();
      media::TAudioReader reader({argv[i], -1}, rate);
      std::vector<float> block(8192);
      long long samples = 0;
      while (std::size_t n = reader.Read(block.data(), block.size())) samples += n;
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double seconds = double(samples) / rate;
      std::printf("%s: %.1f s of sound in %.3f s, %.0f times real time\n", argv[i], seconds, took,
                  seconds / took);
    }
  } catch (const TError& e) {
    std::fprintf(stderr, "media_reader_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
