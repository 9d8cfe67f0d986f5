#include "listen/band_levels.h"

#include <algorithm>
#include <cmath>

#include "listen/frame_levels.h"

namespace listen {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMinBins = 2;
}  // namespace

TBandAnalysis::TBandAnalysis(const TBandParams& params)
    : params_(params),
      fft_(params.FftSize, false),
      window_(std::size_t(params.FftSize)),
      in_(std::size_t(params.FftSize)),
      out_(std::size_t(params.FftSize)) {
  const std::size_t n = std::size_t(params.FftSize);
  double sum_w2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    window_[i] = float(0.5 - 0.5 * std::cos(2 * kPi * (double(i) + 0.5) / double(n)));
    sum_w2 += double(window_[i]) * window_[i];
  }
  // Parseval: the bins' |X|^2 add up to n * sum(x^2 w^2); one side of the
  // spectrum counts twice.
  scale_ = 2.0 / (double(n) * sum_w2);
  const double bin_hz = double(params.Rate) / double(n);
  const std::size_t last = std::min(n / 2, std::size_t(std::lround(params.HighHz / bin_hz)));
  std::size_t edge = std::max<std::size_t>(1, std::size_t(std::lround(params.LowHz / bin_hz)));
  edges_.push_back(edge);
  const std::size_t bands = std::max<std::size_t>(1, params.Bands);
  for (std::size_t b = 1; b <= bands; ++b) {
    const double hz = params.LowHz * std::pow(params.HighHz / params.LowHz, double(b) / bands);
    // Every band holds two bins at least (one bin's power swings too far
    // from frame to frame in steady noise); where the low bands are
    // narrower, fewer bands come out.
    const std::size_t next = std::min(last, std::size_t(std::lround(hz / bin_hz)));
    if (next >= edges_.back() + kMinBins) edges_.push_back(next);
  }
  if (edges_.size() < 2) edges_.push_back(std::min(n / 2, edges_.back() + kMinBins));
}

double TBandAnalysis::EdgeHz(std::size_t band) const {
  return double(edges_[band]) * params_.Rate / params_.FftSize;
}

void TBandAnalysis::Levels(const float* window_a, const float* window_b, double* out_a,
                           double* out_b) {
  const std::size_t n = in_.size();
  for (std::size_t i = 0; i < n; ++i) {
    in_[i].re = window_a[i] * window_[i];
    in_[i].im = window_b ? window_b[i] * window_[i] : 0.0f;
  }
  fft_.Run(out_.data(), in_.data());
  for (std::size_t b = 0; b + 1 < edges_.size(); ++b) {
    double pa = 0, pb = 0;
    for (std::size_t k = edges_[b]; k < edges_[b + 1]; ++k) {
      // Two real signals in one transform: A = (X_k + conj X_{n-k}) / 2,
      // B = (X_k - conj X_{n-k}) / 2i.
      const AVComplexFloat x = out_[k], y = out_[n - k];
      const double ar = 0.5 * (double(x.re) + y.re), ai = 0.5 * (double(x.im) - y.im);
      const double br = 0.5 * (double(x.im) + y.im), bi = -0.5 * (double(x.re) - y.re);
      pa += ar * ar + ai * ai;
      pb += br * br + bi * bi;
    }
    out_a[b] = pa * scale_;
    if (out_b) out_b[b] = pb * scale_;
  }
}

}  // namespace listen
