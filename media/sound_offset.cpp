#include "media/sound_offset.h"

#include <algorithm>
#include <cmath>

#include "media/av_handles.h"

namespace media {

namespace {

// Every correlation is made of FFTs of at most this size, in blocks: the
// libraries' power-of-two transforms are fast up to it in every version
// (Debian's FFmpeg 5.1 falls back to an O(n^2) one above 2^17).
constexpr int kLargestFft = 1 << 17;
// Level changes slower than this are the room and the gain, not the sound.
constexpr double kSlowMs = 1000;
// The envelopes' correlation is broad around its peak (a syllable's length);
// the runner-up is looked for farther away than this.
constexpr double kNeighbourMs = 250;
// The waveforms are compared within this many samples of the envelopes'
// answer (at least; coarser envelopes widen it), in blocks of this FFT size.
constexpr int kMargin = 400;
constexpr int kWaveFft = 1 << 15;
// Below this band lie hum and handling noise, which the two recordings do
// not share.
constexpr double kLowestHz = 100.0;
// The pieces' energies leave out a fan's rumble and the hum's harmonics as
// well: one microphone's own noise would otherwise make it the louder.
constexpr double kBalanceLowestHz = 300.0;

int PowerOfTwoAtLeast(std::size_t n) {
  int p = 1;
  while (static_cast<std::size_t>(p) < n) p <<= 1;
  return p;
}

// Log energy per bin of bin samples, 30 dB under the signal's mean energy at
// the lowest, less its running mean over a second.
std::vector<float> Envelope(const std::vector<float>& s, int bin) {
  const std::size_t bins = s.size() / bin;
  std::vector<double> energy(bins, 0.0);
  double total = 0;
  for (std::size_t b = 0; b < bins; ++b) {
    double e = 0;
    for (int i = 0; i < bin; ++i) {
      const double x = s[b * bin + i];
      e += x * x;
    }
    energy[b] = e / bin;
    total += energy[b];
  }
  // Digital silence has no envelope (rounding would otherwise make one).
  if (total < 1e-12 * static_cast<double>(bins)) return std::vector<float>(bins, 0.0f);
  const double floor = 1e-3 * total / bins;
  std::vector<double> prefix(bins + 1, 0.0);
  for (std::size_t b = 0; b < bins; ++b) prefix[b + 1] = prefix[b] + std::log(energy[b] + floor);
  const std::size_t half =
      static_cast<std::size_t>(kSlowMs * kAlignRate / 1000.0 / bin / 2.0 + 0.5);
  std::vector<float> out(bins);
  for (std::size_t b = 0; b < bins; ++b) {
    const std::size_t lo = b >= half ? b - half : 0;
    const std::size_t hi = std::min(bins, b + half + 1);
    const double level = prefix[b + 1] - prefix[b];
    out[b] = static_cast<float>(level - (prefix[hi] - prefix[lo]) / (hi - lo));
  }
  return out;
}

// One way of weighing the cross spectrum of each block.
enum class TWeight { kPlain, kPhase };

// corr[j] = sum over t of ref[t + center - half + j] * cam[t], j = 0..2*half,
// made block by block of cam with FFTs of size fft (> 2*half): overlap-save.
// With kPhase each block's cross spectrum is divided by its magnitude
// (bins below kLowestHz left out), and blocks silent in either are skipped.
// pieces: when given, each block's own correlation and energies are added
// to it as well (TPieceCorrelation).
std::vector<double> Correlate(const std::vector<float>& ref, const std::vector<float>& cam,
                              long center, int half, int fft, TWeight weight,
                              std::vector<TPieceCorrelation>* pieces = nullptr) {
  const TFft forward(fft, false);
  const TFft inverse(fft, true);
  const long block = fft - 2 * half - 1;
  const long nr = static_cast<long>(ref.size());
  const long nc = static_cast<long>(cam.size());
  const int lowest = static_cast<int>(std::ceil(kLowestHz * fft / kAlignRate));
  const int balance_lowest = static_cast<int>(std::ceil(kBalanceLowestHz * fft / kAlignRate));
  std::vector<AVComplexFloat> sum(fft, AVComplexFloat{0, 0});
  std::vector<AVComplexFloat> in(fft);
  std::vector<AVComplexFloat> a(fft);
  std::vector<AVComplexFloat> b(fft);
  std::vector<double> acc_re(fft, 0.0);
  std::vector<double> acc_im(fft, 0.0);
  std::vector<AVComplexFloat> own(pieces ? fft : 0);
  std::vector<AVComplexFloat> own_out(pieces ? fft : 0);
  for (long k = 0; k < nc; k += block) {
    const long from = k + center - half;  // where this block's ref segment starts
    if (pieces) pieces->emplace_back();
    if (from + block + 2 * half < 0 || from >= nr) continue;
    double e_ref = 0;
    double e_cam = 0;
    std::fill(in.begin(), in.end(), AVComplexFloat{0, 0});
    for (long i = 0; i < block + 2 * half && i < fft; ++i) {
      const long r = from + i;
      if (r >= 0 && r < nr) {
        in[i].re = ref[r];
        e_ref += double(ref[r]) * ref[r];
      }
    }
    forward.Run(a.data(), in.data());
    std::fill(in.begin(), in.end(), AVComplexFloat{0, 0});
    for (long i = 0; i < block && k + i < nc; ++i) {
      in[i].re = cam[k + i];
      e_cam += double(cam[k + i]) * cam[k + i];
    }
    const long n = std::min(block, nc - k);
    if (pieces) {
      pieces->back().ReferenceEnergy = e_ref / double(n + 2 * half);
      pieces->back().CameraEnergy = e_cam / double(n);
    }
    if (weight == TWeight::kPhase && (e_ref < 1e-6 || e_cam < 1e-6)) continue;
    forward.Run(b.data(), in.data());
    if (pieces) {
      // By Parseval, over the bins from kBalanceLowestHz up.
      double band_ref = 0, band_cam = 0;
      for (int i = 0; i < fft; ++i)
        if ((i <= fft / 2 ? i : fft - i) >= balance_lowest) {
          band_ref += double(a[i].re) * a[i].re + double(a[i].im) * a[i].im;
          band_cam += double(b[i].re) * b[i].re + double(b[i].im) * b[i].im;
        }
      pieces->back().ReferenceEnergy = band_ref / fft / double(n + 2 * half);
      pieces->back().CameraEnergy = band_cam / fft / double(n);
      std::fill(own.begin(), own.end(), AVComplexFloat{0, 0});
    }
    for (int i = 0; i < fft; ++i) {
      double re = double(a[i].re) * b[i].re + double(a[i].im) * b[i].im;
      double im = double(a[i].im) * b[i].re - double(a[i].re) * b[i].im;
      if (weight == TWeight::kPhase) {
        const int f = i <= fft / 2 ? i : fft - i;
        // The products of two float spectra are far from overflowing a
        // double: the plain root is exact enough and a tenth of hypot's cost.
        const double mag = std::sqrt(re * re + im * im);
        if (f < lowest || mag < 1e-20) continue;
        re /= mag;
        im /= mag;
      }
      acc_re[i] += re;
      acc_im[i] += im;
      if (pieces) own[i] = AVComplexFloat{static_cast<float>(re), static_cast<float>(im)};
    }
    if (pieces) {
      inverse.Run(own_out.data(), own.data());
      std::vector<float>& corr = pieces->back().Correlation;
      corr.resize(2 * half + 1);
      for (int j = 0; j <= 2 * half; ++j) corr[j] = own_out[j].re;
    }
  }
  for (int i = 0; i < fft; ++i)
    sum[i] = AVComplexFloat{static_cast<float>(acc_re[i]), static_cast<float>(acc_im[i])};
  std::vector<AVComplexFloat> out(fft);
  inverse.Run(out.data(), sum.data());
  std::vector<double> corr(2 * half + 1);
  for (int j = 0; j <= 2 * half; ++j) corr[j] = out[j].re;
  return corr;
}

int ArgMax(const std::vector<double>& v) {
  return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
}

}  // namespace

namespace {

// The envelopes' stage: the confidence, and in *coarse the lag (samples of
// the reference at the camera's first one) to within a bin of *bin
// samples. False where nothing correlates.
bool EnvelopeLag(const std::vector<float>& reference, const std::vector<float>& camera,
                 double centre_ms, double range_ms, TSoundOffset* result, long* coarse,
                 int* bin_out) {
  // Envelope bins of 1 ms, coarser where the search range would not leave a
  // block of the largest FFT at least half of it.
  int bin = kAlignRate / 1000;
  while (2 * static_cast<long>(range_ms * kAlignRate / 1000.0 / bin) + 1 > kLargestFft / 2)
    bin *= 2;
  *bin_out = bin;
  const int half = static_cast<int>(range_ms * kAlignRate / 1000.0 / bin);
  const long centre = std::lround(centre_ms * kAlignRate / 1000.0 / bin);  // in bins
  const std::vector<float> ref = Envelope(reference, bin);
  const std::vector<float> cam = Envelope(camera, bin);
  if (ref.empty() || cam.empty()) return false;
  const int fft = std::min(kLargestFft, PowerOfTwoAtLeast(std::max(ref.size(), cam.size()) +
                                                          2 * static_cast<std::size_t>(half) + 1));
  const std::vector<double> corr = Correlate(ref, cam, centre, half, fft, TWeight::kPlain);
  const int peak = ArgMax(corr);
  if (corr[peak] <= 0) return false;
  const int neighbours = static_cast<int>(kNeighbourMs * kAlignRate / 1000.0 / bin);
  double runner_up = 0;
  for (int j = 0; j <= 2 * half; ++j)
    if (std::abs(j - peak) > neighbours) runner_up = std::max(runner_up, corr[j]);
  // A search range too narrow to hold a runner-up leaves nothing to compare.
  result->Confidence = runner_up > 0 ? corr[peak] / runner_up : kClearMatch * 10;
  *coarse = (centre + peak - half) * bin;
  return true;
}

// The lag in ms, within the range searched.
double ClampedMs(double lag, double centre_ms, double range_ms, int bin) {
  const long centre = std::lround(centre_ms * kAlignRate / 1000.0 / bin);
  const double centre_at_ms = static_cast<double>(centre * bin) * 1000.0 / kAlignRate;
  return std::clamp(lag * 1000.0 / kAlignRate, centre_at_ms - range_ms, centre_at_ms + range_ms);
}

}  // namespace

TSoundOffset FindSoundOffsetNear(const std::vector<float>& reference,
                                 const std::vector<float>& camera, double centre_ms,
                                 double half_range_ms) {
  TSoundOffset result;
  const double range_ms = std::max(0.0, std::ceil(half_range_ms));
  long coarse = 0;
  int bin = 1;
  if (!EnvelopeLag(reference, camera, centre_ms, range_ms, &result, &coarse, &bin)) return result;

  // The waveforms, within a few bins of the envelopes' answer.
  const int margin = std::max(kMargin, 4 * bin);
  const int wave_fft = PowerOfTwoAtLeast(std::max(kWaveFft, 4 * margin + 2));
  const std::vector<double> fine =
      Correlate(reference, camera, coarse, margin, wave_fft, TWeight::kPhase);
  double lag = static_cast<double>(coarse);
  const int top = ArgMax(fine);
  if (fine[top] > 0) {
    // The parabola through the peak and its neighbours places it between
    // samples.
    double fraction = 0;
    if (top > 0 && top < 2 * margin) {
      const double d = fine[top - 1] - 2 * fine[top] + fine[top + 1];
      if (d < 0) fraction = 0.5 * (fine[top - 1] - fine[top + 1]) / d;
    }
    lag = static_cast<double>(coarse - margin + top) + fraction;
  }
  result.OffsetMs = ClampedMs(lag, centre_ms, range_ms, bin);
  return result;
}

TSoundOffset FindEnvelopeOffsetNear(const std::vector<float>& reference,
                                    const std::vector<float>& camera, double centre_ms,
                                    double half_range_ms) {
  TSoundOffset result;
  const double range_ms = std::max(0.0, std::ceil(half_range_ms));
  long coarse = 0;
  int bin = 1;
  if (EnvelopeLag(reference, camera, centre_ms, range_ms, &result, &coarse, &bin))
    result.OffsetMs = ClampedMs(static_cast<double>(coarse), centre_ms, range_ms, bin);
  return result;
}

TSoundOffset FindSoundOffset(const std::vector<float>& reference, const std::vector<float>& camera,
                             double max_offset_ms) {
  return FindSoundOffsetNear(reference, camera, 0, max_offset_ms);
}

std::vector<TPieceCorrelation> CorrelatePieces(const std::vector<float>& reference,
                                               const std::vector<float>& camera,
                                               long centre_samples, int half, int fft) {
  std::vector<TPieceCorrelation> pieces;
  Correlate(reference, camera, centre_samples, half, fft, TWeight::kPhase, &pieces);
  return pieces;
}

}  // namespace media
