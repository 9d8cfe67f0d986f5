// libFuzzer target of the media layer: the input bytes are a recording,
// written to a file (the readers open recordings by path, as avlisten and
// avalign do) and read through TAudioChannelsReader (its mix and its first
// channel from one decode, as a recorder file is read) and ProbeMedia.
// Only TError may end a read; any other exception, a sanitizer report or a
// broken promise of the reader is a finding.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/error.h"
#include "media/audio_reader.h"
#include "media/media_probe.h"

namespace {

constexpr int kRate = 16000;
constexpr std::size_t kBlock = 4096;
// Sound past this is not read: a small input may state a long silence, and
// reading it all tells nothing new.
constexpr std::size_t kMostSamples = std::size_t(kRate) * 600;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The input's file, in a folder of its own that goes when the run ends.
struct TInputFile {
  std::string Folder;
  std::string Path;
  TInputFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/media-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    Check(mkdtemp(buffer.data()) != nullptr, "a folder for the input");
    Folder = buffer.data();
    Path = Folder + "/input";
  }
  ~TInputFile() {
    unlink(Path.c_str());
    rmdir(Folder.c_str());
  }
};

const std::string& InputPath() {
  static const TInputFile file;
  return file.Path;
}

void ReadSound(const std::string& path) {
  try {
    media::TAudioChannelsReader reader(path, {-1, 0}, kRate);
    Check(reader.Outputs() == 2, "one output per selection");
    Check(reader.Rate() == kRate, "the analysis rate");
    Check(reader.FileChannels() >= 1, "a stream with channels");
    std::vector<float> mix(kBlock), first(kBlock);
    float* outs[2] = {mix.data(), first.data()};
    std::size_t total = 0;
    while (std::size_t n = reader.Read(outs, kBlock)) {
      Check(n <= kBlock, "no more samples than asked for");
      total += n;
      if (total > kMostSamples) break;
    }
    Check(reader.Read(outs, kBlock) == 0 || total > kMostSamples, "the end stays the end");
  } catch (const TError&) {
  }
}

void Probe(const std::string& path) {
  try {
    const media::TMediaProbe p = media::ProbeMedia(path);
    Check(p.Rate > 0 && p.Scale > 0, "a frame rate");
    Check(p.Width >= 0 && p.Height >= 0 && p.Frames >= 0 && p.DurationMs >= 0,
          "no negative size or length");
    Check(std::isfinite(p.VideoStartSeconds), "a start on the time line");
  } catch (const TError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "the input file opens");
  Check(std::fwrite(data, 1, size, f) == size, "the input is written");
  Check(std::fclose(f) == 0, "the input file closes");
  ReadSound(path);
  Probe(path);
  return 0;
}
