#include "listen/lead.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Of |conj(A) B|, the power each bin weighs by (0: the plain phase transform).
constexpr double kMagnitudePower = 0.25;
}  // namespace

TLeadAnalysis::TLeadAnalysis(const TLeadParams& params)
    : params_(params),
      forward_(params.WindowSamples, false),
      inverse_(params.WindowSamples, true),
      window_(std::size_t(params.WindowSamples)),
      in_(std::size_t(params.WindowSamples)),
      out_(std::size_t(params.WindowSamples)),
      spectrum_(std::size_t(params.WindowSamples)),
      corr_(std::size_t(params.WindowSamples)),
      r_(std::size_t(2 * params.MaxLagSamples + 1), 0.0) {
  const std::size_t n = std::size_t(params.WindowSamples);
  for (std::size_t i = 0; i < n; ++i)
    window_[i] = float(0.5 - 0.5 * std::cos(2 * kPi * (double(i) + 0.5) / double(n)));
  const double bin_hz = double(params.Rate) / double(n);
  low_bin_ = std::max<std::size_t>(1, std::size_t(std::lround(params.LowHz / bin_hz)));
  high_bin_ = std::min(n / 2 - 1, std::size_t(std::lround(params.HighHz / bin_hz)));
  high_bin_ = std::max(high_bin_, low_bin_);
}

void TLeadAnalysis::Correlate(const float* a, const float* b) {
  const std::size_t n = in_.size();
  for (std::size_t i = 0; i < n; ++i) {
    in_[i].re = a[i] * window_[i];
    in_[i].im = b[i] * window_[i];
  }
  forward_.Run(out_.data(), in_.data());
  std::fill(spectrum_.begin(), spectrum_.end(), AVComplexFloat{0.0f, 0.0f});
  double weights = 0;
  for (std::size_t k = low_bin_; k <= high_bin_; ++k) {
    // Two real signals in one transform, as in band_levels.
    const AVComplexFloat x = out_[k], y = out_[n - k];
    const double ar = 0.5 * (double(x.re) + y.re), ai = 0.5 * (double(x.im) - y.im);
    const double br = 0.5 * (double(x.im) + y.im), bi = -0.5 * (double(x.re) - y.re);
    // conj(A) B: its phase grows with the delay of b behind a.
    const double cr = ar * br + ai * bi, ci = ar * bi - ai * br;
    const double m = std::sqrt(cr * cr + ci * ci);
    if (!(m > 1e-20)) continue;
    // The phase, weighted by a small power of the magnitude: the bins
    // between a voice's harmonics, where only noise is, count less than
    // the harmonics (the plain transform, weight 1, drowns a voice in them).
    const double w = std::pow(m, kMagnitudePower);
    weights += w;
    spectrum_[k] = {float(w * cr / m), float(w * ci / m)};
    spectrum_[n - k] = {float(w * cr / m), float(-w * ci / m)};
  }
  inverse_.Run(corr_.data(), spectrum_.data());
  // Each used bin counts twice (and its mirror): a copy sums to 2 * weights.
  const double scale = weights > 0 ? 1.0 / (2.0 * weights) : 0.0;
  const int max_lag = params_.MaxLagSamples;
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    const std::size_t at = std::size_t((lag + int(n)) % int(n));
    r_[std::size_t(lag + max_lag)] = corr_[at].re * scale;
  }
}

int TLeadAnalysis::PeakLag(int low, int high, double* height) const {
  low = std::max(low, -params_.MaxLagSamples);
  high = std::min(high, params_.MaxLagSamples);
  int best = low;
  for (int lag = low; lag <= high; ++lag)
    if (At(lag) > At(best)) best = lag;
  if (height) *height = low <= high ? At(best) : 0;
  return best;
}

}  // namespace listen
