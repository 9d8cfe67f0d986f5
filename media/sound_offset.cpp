#include "media/sound_offset.h"

#include <algorithm>
#include <cmath>

#include "media/av_handles.h"

namespace media {

namespace {

constexpr int kBin = kAlignRate / 1000;  // samples per envelope bin (1 ms)
// Level changes slower than this are the room and the gain, not the sound.
constexpr int kSlowBins = 1000;
// The envelopes' correlation is broad around its peak (a syllable's length);
// the runner-up is looked for farther away than this.
constexpr int kNeighbourBins = 250;
// The waveforms are compared in pieces of this many samples, within this
// many samples of the envelopes' answer.
constexpr int kPiece = 1 << 14;
constexpr int kMargin = 400;
// Below this band lie hum and handling noise, which the two recordings do
// not share.
constexpr double kLowestHz = 100.0;

int PowerOfTwoAtLeast(std::size_t n) {
  int p = 1;
  while (static_cast<std::size_t>(p) < n) p <<= 1;
  return p;
}

// Log energy per 1 ms bin, 30 dB under the signal's mean energy at the
// lowest, less its running mean over a second.
std::vector<float> Envelope(const std::vector<float>& s) {
  const std::size_t bins = s.size() / kBin;
  std::vector<double> energy(bins, 0.0);
  double total = 0;
  for (std::size_t b = 0; b < bins; ++b) {
    double e = 0;
    for (int i = 0; i < kBin; ++i) {
      const double x = s[b * kBin + i];
      e += x * x;
    }
    energy[b] = e / kBin;
    total += energy[b];
  }
  // Digital silence has no envelope (rounding would otherwise make one).
  if (total < 1e-12 * static_cast<double>(bins)) return std::vector<float>(bins, 0.0f);
  const double floor = 1e-3 * total / bins;
  std::vector<double> level(bins);
  for (std::size_t b = 0; b < bins; ++b) level[b] = std::log(energy[b] + floor);
  // Running mean by prefix sums.
  std::vector<double> prefix(bins + 1, 0.0);
  for (std::size_t b = 0; b < bins; ++b) prefix[b + 1] = prefix[b] + level[b];
  std::vector<float> out(bins);
  for (std::size_t b = 0; b < bins; ++b) {
    const std::size_t lo = b >= kSlowBins / 2 ? b - kSlowBins / 2 : 0;
    const std::size_t hi = std::min(bins, b + kSlowBins / 2 + 1);
    out[b] = static_cast<float>(level[b] - (prefix[hi] - prefix[lo]) / (hi - lo));
  }
  return out;
}

std::vector<AVComplexFloat> Transform(const TFft& fft, const float* x, std::size_t n) {
  std::vector<AVComplexFloat> in(fft.Size(), AVComplexFloat{0, 0});
  for (std::size_t i = 0; i < n && i < in.size(); ++i) in[i].re = x[i];
  std::vector<AVComplexFloat> out(fft.Size());
  fft.Run(out.data(), in.data());
  return out;
}

// lag -> correlation of the envelopes, for lags -max_lag..max_lag (in bins);
// corr[lag] = sum over t of ref[t + lag] * cam[t].
struct TCoarse {
  int Lag = 0;
  double Confidence = 0;
};

TCoarse CorrelateEnvelopes(const std::vector<float>& ref, const std::vector<float>& cam,
                           int max_lag) {
  TCoarse best;
  if (ref.empty() || cam.empty()) return best;
  const int n = PowerOfTwoAtLeast(std::max(ref.size(), cam.size()) + max_lag + 1);
  const TFft forward(n, false);
  const TFft inverse(n, true);
  std::vector<AVComplexFloat> a = Transform(forward, ref.data(), ref.size());
  const std::vector<AVComplexFloat> b = Transform(forward, cam.data(), cam.size());
  for (int i = 0; i < n; ++i) {
    const AVComplexFloat p{a[i].re * b[i].re + a[i].im * b[i].im,
                           a[i].im * b[i].re - a[i].re * b[i].im};
    a[i] = p;
  }
  std::vector<AVComplexFloat> corr(n);
  inverse.Run(corr.data(), a.data());
  const auto at = [&](int lag) { return corr[lag >= 0 ? lag : n + lag].re; };
  int peak = 0;
  for (int lag = -max_lag; lag <= max_lag; ++lag)
    if (at(lag) > at(peak)) peak = lag;
  if (at(peak) <= 0) return best;
  double runner_up = 0;
  for (int lag = -max_lag; lag <= max_lag; ++lag)
    if (std::abs(lag - peak) > kNeighbourBins) runner_up = std::max<double>(runner_up, at(lag));
  best.Lag = peak;
  // A search range too narrow to hold a runner-up leaves nothing to compare.
  best.Confidence = runner_up > 0 ? at(peak) / runner_up : kClearMatch * 10;
  return best;
}

// The waveforms' phase-transform correlation around lag (in samples);
// gives the refined lag in samples, or lag where no piece has sound in both.
double Refine(const std::vector<float>& ref, const std::vector<float>& cam, long lag) {
  const int n = PowerOfTwoAtLeast(kPiece + 2 * kMargin);
  const TFft forward(n, false);
  const TFft inverse(n, true);
  std::vector<AVComplexFloat> sum(n, AVComplexFloat{0, 0});
  const int lowest_bin = static_cast<int>(std::ceil(kLowestHz * n / kAlignRate));
  int pieces = 0;
  for (long s = 0; s + kPiece <= static_cast<long>(cam.size()); s += kPiece) {
    const long r = s + lag - kMargin;
    if (r < 0) continue;
    if (r + kPiece + 2 * kMargin > static_cast<long>(ref.size())) break;
    double e_ref = 0;
    double e_cam = 0;
    for (int i = 0; i < kPiece; ++i) {
      e_cam += double(cam[s + i]) * cam[s + i];
      e_ref += double(ref[r + kMargin + i]) * ref[r + kMargin + i];
    }
    if (e_cam < 1e-6 || e_ref < 1e-6) continue;  // silence in one of them
    const std::vector<AVComplexFloat> a = Transform(forward, &ref[r], kPiece + 2 * kMargin);
    const std::vector<AVComplexFloat> b = Transform(forward, &cam[s], kPiece);
    for (int i = 0; i < n; ++i) {
      const int f = i <= n / 2 ? i : n - i;
      if (f < lowest_bin) continue;
      const double re = double(a[i].re) * b[i].re + double(a[i].im) * b[i].im;
      const double im = double(a[i].im) * b[i].re - double(a[i].re) * b[i].im;
      const double mag = std::hypot(re, im);
      if (mag < 1e-20) continue;
      sum[i].re += static_cast<float>(re / mag);
      sum[i].im += static_cast<float>(im / mag);
    }
    ++pieces;
  }
  if (pieces == 0) return static_cast<double>(lag);
  std::vector<AVComplexFloat> corr(n);
  inverse.Run(corr.data(), sum.data());
  int peak = 0;
  for (int k = 0; k <= 2 * kMargin; ++k)
    if (corr[k].re > corr[peak].re) peak = k;
  // The parabola through the peak and its neighbours places it between samples.
  double fraction = 0;
  if (peak > 0 && peak < 2 * kMargin) {
    const double l = corr[peak - 1].re;
    const double c = corr[peak].re;
    const double r = corr[peak + 1].re;
    const double d = l - 2 * c + r;
    if (d < 0) fraction = 0.5 * (l - r) / d;
  }
  return static_cast<double>(lag - kMargin + peak) + fraction;
}

}  // namespace

TSoundOffset FindSoundOffset(const std::vector<float>& reference, const std::vector<float>& camera,
                             double max_offset_ms) {
  TSoundOffset result;
  const int max_lag = static_cast<int>(std::max(0.0, std::ceil(max_offset_ms)));
  const TCoarse coarse = CorrelateEnvelopes(Envelope(reference), Envelope(camera), max_lag);
  result.Confidence = coarse.Confidence;
  if (coarse.Confidence <= 0) return result;
  const double lag = Refine(reference, camera, static_cast<long>(coarse.Lag) * kBin);
  result.OffsetMs =
      std::clamp(lag * 1000.0 / kAlignRate, -static_cast<double>(max_lag), double(max_lag));
  return result;
}

}  // namespace media
