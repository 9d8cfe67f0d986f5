// How fast the sound readers turn files into analysis samples:
//   media_reader_bench RATE FILE...               each file mixed to one
//   media_reader_bench RATE --channels N FILE...  channels 0..N-1 of each, one decode
// prints, per file, the seconds of sound, the seconds it took and the ratio.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "events/error.h"
#include "media/audio_reader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: media_reader_bench RATE [--channels N] FILE...\n");
    return 2;
  }
  const int rate = std::atoi(argv[1]);
  int first = 2;
  int channels = 0;
  if (argc > 4 && std::strcmp(argv[2], "--channels") == 0) {
    channels = std::atoi(argv[3]);
    first = 4;
  }
  try {
    for (int i = first; i < argc; ++i) {
      const auto started = std::chrono::steady_clock::now();
      std::vector<int> selection = {-1};
      if (channels > 0) {
        selection.clear();
        for (int c = 0; c < channels; ++c) selection.push_back(c);
      }
      media::TAudioChannelsReader reader(argv[i], selection, rate);
      std::vector<std::vector<float>> blocks(selection.size(), std::vector<float>(8192));
      std::vector<float*> outs;
      for (auto& b : blocks) outs.push_back(b.data());
      long long samples = 0;
      while (std::size_t n = reader.Read(outs.data(), 8192)) samples += n;
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double seconds = double(samples) / rate;
      std::printf("%s: %zu x %.1f s of sound in %.3f s, %.0f times real time\n", argv[i],
                  selection.size(), seconds, took, seconds / took);
    }
  } catch (const TError& e) {
    std::fprintf(stderr, "media_reader_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
