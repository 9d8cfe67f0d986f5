// How fast the sound readers turn files into analysis samples:
//   media_reader_bench RATE FILE...               each file mixed to one
//   media_reader_bench RATE --channels N FILE...  channels 0..N-1 of each, one decode
//   media_reader_bench RATE --windows READ SKIP FILE...
//                                                 READ s read, SKIP s skipped, in turn
// prints, per file, the seconds of sound, the seconds it took and the ratio
// (the seconds of the whole file, read or skipped, over the time taken).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/audio_reader.h"
#include "platform/error.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: media_reader_bench RATE [--channels N] [--windows READ SKIP] FILE...\n");
    return 2;
  }
  const int rate = std::atoi(argv[1]);
  int first = 2;
  int channels = 0;
  double read_seconds = 0;
  double skip_seconds = 0;
  for (;;) {
    if (argc > first + 2 && std::strcmp(argv[first], "--channels") == 0) {
      channels = std::atoi(argv[first + 1]);
      first += 2;
    } else if (argc > first + 3 && std::strcmp(argv[first], "--windows") == 0) {
      read_seconds = std::atof(argv[first + 1]);
      skip_seconds = std::atof(argv[first + 2]);
      first += 3;
    } else {
      break;
    }
  }
  const std::size_t window = read_seconds > 0 ? std::size_t(read_seconds * rate) : 0;
  const std::size_t skip = std::size_t(skip_seconds * rate);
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
      long long skipped = 0;
      for (std::size_t in_window = 0;;) {
        if (window > 0 && in_window == window) {
          const std::size_t n = reader.Skip(skip);
          skipped += n;
          in_window = 0;
          if (n < skip) break;
        }
        std::size_t want = 8192;
        if (window > 0) want = std::min(want, window - in_window);
        const std::size_t n = reader.Read(outs.data(), want);
        if (n == 0) break;
        samples += n;
        in_window += n;
      }
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double seconds = double(samples) / rate;
      const double passed = double(skipped) / rate;
      std::printf(
          "%s: %zu x %.1f s of sound read, %.1f s skipped, in %.3f s, %.0f times real time\n",
          argv[i], selection.size(), seconds, passed, took, (seconds + passed) / took);
    }
  } catch (const TError& e) {
    std::fprintf(stderr, "media_reader_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
