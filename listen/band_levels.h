#pragma once
// The loudness of one analysis frame per frequency band over the speech range.
// A hum, a fan or an air conditioner on one microphone sits in a few bands;
// measured per band, it raises only their floors and hides nothing above it,
// where a broadband level would let it hide every quiet voice.

#include <cstddef>
#include <vector>

#include "media/av_handles.h"

namespace listen {

struct TBandParams {
  int Rate = 16000;        ///< of the samples
  int FftSize = 256;       ///< the window: the last FftSize samples
  double LowHz = 300;      ///< the speech range's lower edge
  double HighHz = 4000;    ///< and its upper edge
  std::size_t Bands = 24;  ///< log-spaced (fewer where bands of two bins run out)
};

/// The bands' powers of a window of samples: a Hann window, one FFT for two
/// microphones at once (one as the real part, one as the imaginary part).
/// Band power is the window's power in the band (a sine of amplitude A
/// reads A*A/2 in its band, white noise its power times the band's share of
/// the half rate). Not thread-safe: it owns its work buffers.
class TBandAnalysis {
 public:
  explicit TBandAnalysis(const TBandParams& params);

  std::size_t Bands() const { return edges_.size() - 1; }
  /// The band's lower edge in Hz (band Bands() is the upper edge of the last).
  double EdgeHz(std::size_t band) const;

  /// window_a and window_b hold FftSize samples each, the latest last (b may
  /// be null); out_a and out_b get Bands() powers (full scale is 1): linear,
  /// so that the caller takes a logarithm only where it decides.
  void Levels(const float* window_a, const float* window_b, double* out_a, double* out_b);

 private:
  TBandParams params_;
  media::TFft fft_;
  std::vector<float> window_;
  std::vector<std::size_t> edges_;  // FFT bins: band b is [edges_[b], edges_[b + 1])
  std::vector<AVComplexFloat> in_, out_;
  double scale_;
};

}  // namespace listen
