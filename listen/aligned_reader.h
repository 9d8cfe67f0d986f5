#pragma once
// One file's sound on the first microphone's time line. Separate recorders
// start at different moments and their clocks run a few ppm apart; the
// analysis compares the microphones frame by frame, so each is read shifted
// by its offset and resampled by its drift (docs/listen.md, "Alignment").

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_reader.h"

namespace listen {

class TSoxrResampler;

constexpr double kNegligibleDriftMs = 1;

/// Where a file's sound sits on the first microphone's time line. The
/// offset follows avalign's: the first microphone's time at this file's
/// first sample, in ms (a file started later is positive). The drift is how
/// much faster this file's clock runs than the first's, in ppm: a positive
/// drift gives more samples per second of the first's, so the file's sound
/// comes ever earlier against it.
struct TPlacement {
  double OffsetMs = 0;
  double DriftPpm = 0;
};

/// Reads selections of one file (as media::TAudioChannelsReader, whose
/// errors it throws) placed on the first microphone's time line: silence
/// before the file's first sample, its samples resampled by the drift (by
/// libsoxr), and the end where the file ends. The offset is taken to the
/// nearest sample at the rate. A drift that moves the file's stated end by
/// less than kNegligibleDriftMs is not resampled: it changes no frame.
class TAlignedReader {
 public:
  TAlignedReader(const std::string& path, const std::vector<int>& channels, int rate,
                 const TPlacement& placement);
  ~TAlignedReader();
  TAlignedReader(const TAlignedReader&) = delete;
  TAlignedReader& operator=(const TAlignedReader&) = delete;

  /// Writes up to count samples to each of outs[0 .. outputs-1]; returns
  /// how many (the same for every output), 0 only at the end.
  std::size_t Read(float* const* outs, std::size_t count);

  /// The file's reader, for what it tells of the file.
  const media::TAudioChannelsReader& File() const { return file_; }
  /// Samples read from the file so far, at the rate, before any shift.
  std::size_t FileSamples() const { return file_samples_; }

 private:
  std::size_t ReadResampled(float* const* outs, std::size_t count);
  std::size_t ReadFile(float* const* outs, std::size_t count);

  media::TAudioChannelsReader file_;
  std::unique_ptr<TSoxrResampler> resampler_;
  long long lead_;  // silence still to give (> 0) or samples still to drop (< 0)
  std::size_t file_samples_ = 0;
  bool file_ended_ = false;
  bool drained_ = false;
  // The resampler's input taken from the file and not yet used.
  std::vector<std::vector<float>> in_;
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
  std::vector<float*> in_planes_;
  std::vector<const float*> in_used_;
  std::vector<float*> outs_;
};

}  // namespace listen
