#pragma once
// Which of two microphones hears a sound first: the generalized
// cross-correlation with the phase transform (GCC-PHAT) of their last
// samples. Each frequency counts by its phase (weighted by a small power of
// its magnitude, so that the bins between a voice's harmonics, where only
// noise is, count less), so a voice's strong low harmonics do not drown
// the rest, and a sound that reaches one microphone directly and the other
// some milliseconds later through the room shows a peak at that delay;
// where two sounds mix, each leaves a peak at its own delay, as high as the
// share of the frequencies it dominates.
// A diffuse tail, different on every microphone, leaves none.
//
// Not part of TSpeechActivity's decision: as a cue at turn onsets under
// another's bleed it changed no row (docs/listen.md, "What decides what").

#include <cstddef>
#include <vector>

#include "media/av_handles.h"

namespace listen {

struct TLeadParams {
  int WindowSamples = 512;  ///< at the analysis rate: 32 ms
  int MaxLagSamples = 160;  ///< 10 ms either way
  double LowHz = 300;       ///< the frequencies that count: the speech range
  double HighHz = 4000;
  int Rate = 16000;
};

/// The correlation of two microphones' windows over the lags within
/// MaxLagSamples. Owns its transforms; not thread-safe.
class TLeadAnalysis {
 public:
  explicit TLeadAnalysis(const TLeadParams& params = TLeadParams());

  /// a and b hold WindowSamples each (the same moment on the time line).
  /// Afterwards At(lag) is the correlation where b hears a's sound lag
  /// samples after a (negative: before): 1 for a delayed copy, near 0 for
  /// unrelated sounds (their highest lag below 0.25). A voice is nearly
  /// periodic: its correlation peaks again a pitch period from the delay.
  void Correlate(const float* a, const float* b);
  double At(int lag) const { return r_[std::size_t(lag + params_.MaxLagSamples)]; }
  /// The lag of the highest correlation within [low, high] (clamped to the
  /// lags computed), and its height.
  int PeakLag(int low, int high, double* height = nullptr) const;
  int MaxLag() const { return params_.MaxLagSamples; }

 private:
  TLeadParams params_;
  media::TFft forward_, inverse_;
  std::vector<float> window_;
  std::vector<AVComplexFloat> in_, out_, spectrum_, corr_;
  std::size_t low_bin_, high_bin_;
  std::vector<double> r_;  // by lag + MaxLagSamples
};

}  // namespace listen
