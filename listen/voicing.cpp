#include "listen/voicing.h"

#include <algorithm>

#include "platform/error.h"

namespace listen {

TVoicing::TVoicing(std::size_t frame, int rate, int window_ms)
    : frame_(frame / 2), rate_(rate / 2) {
  const std::size_t window = std::max<std::size_t>(frame_, std::size_t(rate_) * window_ms / 1000);
  ring_.assign(window, 0.0f);
  // The hop is the whole window: each call looks at the window given, so
  // frames that are not asked about cost nothing.
  yin_.reset(new_aubio_pitch("yinfast", uint_t(window), uint_t(window), uint_t(rate_)));
  in_.reset(new_fvec(uint_t(window)));
  out_.reset(new_fvec(1));
  if (!yin_ || !in_ || !out_) throw TError("aubio cannot make a pitch detector");
  // The level gate has decided loudness already: no frame is too quiet here.
  if (aubio_pitch_set_silence(yin_.get(), -120) != 0 || aubio_pitch_set_unit(yin_.get(), "Hz") != 0)
    throw TError("aubio refuses the pitch detector's settings");
}

void TVoicing::Push(const float* frame) {
  // Half rate by the mean of each pair of samples: a voice's pitch and its
  // first harmonics lie far below the new half rate.
  std::move(ring_.begin() + std::ptrdiff_t(frame_), ring_.end(), ring_.begin());
  float* out = ring_.data() + ring_.size() - frame_;
  for (std::size_t i = 0; i < frame_; ++i) out[i] = 0.5f * (frame[2 * i] + frame[2 * i + 1]);
}

double TVoicing::Confidence() {
  std::copy(ring_.begin(), ring_.end(), in_->data);
  aubio_pitch_do(yin_.get(), in_.get(), out_.get());
  const double hz = out_->data[0];  // 0 where none was found
  if (!(hz >= 60 && hz <= 500)) return 0;
  return std::clamp(double(aubio_pitch_get_confidence(yin_.get())), 0.0, 1.0);
}

}  // namespace listen
