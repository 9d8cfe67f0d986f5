#include "listen/aligned_reader.h"

#include <algorithm>
#include <cmath>

#include "listen/soxr_handle.h"

namespace listen {

namespace {

// Samples per plane taken from the file at a time for the resampler.
constexpr std::size_t kChunk = 4096;
// libsoxr's 16-bit quality: the analysis weighs levels and voicing, which a
// finer filter would not change, and it keeps a drift's resampling at about
// a tenth of the decode's cost.
constexpr unsigned long kQuality = SOXR_LQ;

}  // namespace

TAlignedReader::TAlignedReader(const std::string& path, const std::vector<int>& channels, int rate,
                               const TPlacement& placement)
    : file_(path, channels, rate), lead_(std::llround(placement.OffsetMs * rate / 1000.0)) {
  const std::size_t outputs = channels.size();
  outs_.resize(outputs);
  const double moved_ms = std::fabs(placement.DriftPpm) * 1e-6 * file_.StatedSeconds() * 1000;
  // Where a file states no length its drift is always resampled.
  if (placement.DriftPpm != 0 && (moved_ms >= kNegligibleDriftMs || file_.StatedSeconds() <= 0)) {
    // A faster clock gives more samples per second of the first's.
    resampler_ = std::make_unique<TSoxrResampler>(rate * (1 + placement.DriftPpm * 1e-6), rate,
                                                  unsigned(outputs), kQuality);
    in_.assign(outputs, std::vector<float>(kChunk));
    in_planes_.resize(outputs);
    in_used_.resize(outputs);
    for (std::size_t o = 0; o < outputs; ++o) in_planes_[o] = in_[o].data();
  }
}

TAlignedReader::~TAlignedReader() = default;

std::size_t TAlignedReader::ReadFile(float* const* outs, std::size_t count) {
  const std::size_t n = file_.Read(outs, count);
  file_samples_ += n;
  return n;
}

std::size_t TAlignedReader::ReadResampled(float* const* outs, std::size_t count) {
  if (!resampler_) return ReadFile(outs, count);
  std::size_t done = 0;
  while (done < count && !drained_) {
    if (in_begin_ == in_end_ && !file_ended_) {
      in_begin_ = 0;
      in_end_ = ReadFile(in_planes_.data(), kChunk);
      file_ended_ = in_end_ == 0;
    }
    for (std::size_t o = 0; o < outs_.size(); ++o) {
      in_used_[o] = in_[o].data() + in_begin_;
      outs_[o] = outs[o] + done;
    }
    // Once the file has ended and its samples are used, the resampler is
    // told the end and gives what its filter still holds.
    const bool end = file_ended_ && in_begin_ == in_end_;
    std::size_t used = 0;
    const std::size_t made = resampler_->Process(
        end ? nullptr : in_used_.data(), in_end_ - in_begin_, &used, outs_.data(), count - done);
    in_begin_ += used;
    done += made;
    if (end && made == 0) drained_ = true;
  }
  return done;
}

std::size_t TAlignedReader::Read(float* const* outs, std::size_t count) {
  std::size_t done = 0;
  if (lead_ > 0) {
    const std::size_t n = std::min<std::size_t>(count, std::size_t(lead_));
    for (std::size_t o = 0; o < outs_.size(); ++o) std::fill_n(outs[o], n, 0.0f);
    lead_ -= static_cast<long long>(n);
    done = n;
  }
  // A file that started before the first one: its first samples lie before
  // the time line and are read into the caller's blocks and dropped.
  while (lead_ < 0) {
    const std::size_t n = ReadResampled(outs, std::min<std::size_t>(count, std::size_t(-lead_)));
    if (n == 0) return 0;
    lead_ += static_cast<long long>(n);
  }
  std::vector<float*> at(outs, outs + outs_.size());
  while (done < count) {
    for (std::size_t o = 0; o < at.size(); ++o) at[o] = outs[o] + done;
    const std::size_t n = ReadResampled(at.data(), count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace listen
