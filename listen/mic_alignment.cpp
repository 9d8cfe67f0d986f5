#include "listen/mic_alignment.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/audio_reader.h"
#include "media/sound_offset.h"

namespace listen {

namespace {

constexpr int kRate = media::kAlignRate;
// Samples of every file read per step of the first pass.
constexpr std::size_t kBlock = kRate;
// Least squares rounds before the set of windows on the line is taken as
// it is; it settles in two or three.
constexpr int kFitRounds = 20;
// Fewer windows than this on the line give no drift: two windows' offsets,
// each a few ms off with the speaker, would make hundreds of ppm of them.
constexpr std::size_t kLineWindows = 3;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + long(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + long(mid)));
}

}  // namespace

TLineFit FitOffsetLine(const std::vector<TWindowOffset>& windows) {
  TLineFit fit;
  if (windows.empty()) return fit;
  std::vector<char> kept(windows.size(), 1);
  double a = 0, b = 0;
  for (int round = 0; round < kFitRounds; ++round) {
    double n = 0, sx = 0, sy = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (kept[i]) n += 1, sx += windows[i].AtSeconds, sy += windows[i].OffsetMs;
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (kept[i]) {
        const double dx = windows[i].AtSeconds - mx;
        sxx += dx * dx;
        sxy += dx * (windows[i].OffsetMs - my);
      }
    b = n >= kLineWindows && sxx > 0 ? sxy / sxx : 0;
    a = my - b * mx;
    if (b == 0)
      a = Median([&] {
        std::vector<double> y;
        for (std::size_t i = 0; i < windows.size(); ++i)
          if (kept[i]) y.push_back(windows[i].OffsetMs);
        return y;
      }());
    std::vector<double> residuals;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (kept[i])
        residuals.push_back(std::fabs(windows[i].OffsetMs - a - b * windows[i].AtSeconds));
    const double limit = std::max(3 * Median(residuals), kFitFloorMs);
    std::vector<char> next(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
      next[i] = std::fabs(windows[i].OffsetMs - a - b * windows[i].AtSeconds) <= limit;
    if (std::count(next.begin(), next.end(), 1) == 0 || next == kept) break;
    kept = next;
  }
  fit.Used = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 1));
  fit.OffsetMs = a;
  // b is ms of the first's time per s of this file's: its clock runs
  // 1 / (1 + b) as fast.
  const double slope = b / 1000;
  fit.DriftPpm = b == 0 ? 0 : -slope / (1 + slope) * 1e6;
  if (fit.Used >= kLineWindows && b != 0) {
    double n = 0, sx = 0, sxx = 0, ss = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (kept[i]) {
        const double x = windows[i].AtSeconds;
        const double r = windows[i].OffsetMs - a - b * x;
        n += 1, sx += x, sxx += x * x, ss += r * r;
      }
    const double var = ss / (n - 2);
    const double dxx = sxx - sx * sx / n;
    if (dxx > 0) {
      fit.DriftErrorPpm = std::sqrt(var / dxx) / 1000 * 1e6;
      fit.OffsetErrorMs = std::sqrt(var * (1 / n + (sx / n) * (sx / n) / dxx));
    }
  }
  return fit;
}

struct TOffsetTracker::TSource {
  bool Measured = false;
  std::vector<float> Ring;  // sample t at t % capacity
  long long Length = -1;    // samples it had, once it has ended
  long long Next = 0;       // the next window
  bool Whole = true;        // searching the whole range
  int Misses = 0;
  double LastMs = 0;
  std::vector<TWindowOffset> Windows;
};

TOffsetTracker::TOffsetTracker(const std::vector<bool>& measured, const TAlignParams& params,
                               double stated_seconds)
    : params_(params), sources_(measured.size()) {
  window_ = std::llround(params.WindowSeconds * kRate);
  const double hop_s = std::max(
      params.HopSeconds, stated_seconds / double(std::max<std::size_t>(1, params.MaxWindows)));
  hop_ = std::max(1LL, std::llround(hop_s * kRate));
  // A window is measured once the reference holds it and its search range
  // (at most a block after), so the oldest sample it needs lies a window,
  // two ranges and the narrow range's move before the newest.
  const double range_ms = std::max(params.MaxOffsetMs, params.NarrowRangeMs);
  capacity_ = window_ + std::llround((2 * range_ms + params.NarrowRangeMs) * kRate / 1000.0) +
              3 * static_cast<long long>(kBlock);
  for (std::size_t s = 0; s < measured.size(); ++s) {
    sources_[s].Measured = s == 0 || measured[s];
    if (sources_[s].Measured) sources_[s].Ring.assign(std::size_t(capacity_), 0.0f);
  }
}

TOffsetTracker::~TOffsetTracker() = default;

const std::vector<TWindowOffset>& TOffsetTracker::Windows(std::size_t source) const {
  return sources_[source].Windows;
}

std::vector<float> TOffsetTracker::Take(const TSource& s, long long from, long long to) const {
  std::vector<float> out(std::size_t(std::max(0LL, to - from)), 0.0f);
  // The ring in at most two runs: up to its end and on from its start.
  for (long long t = std::max({from, 0LL, pushed_ - capacity_}); t < std::min(to, pushed_);) {
    const long long at = t % capacity_;
    const long long n = std::min(std::min(to, pushed_) - t, capacity_ - at);
    std::copy_n(s.Ring.begin() + at, n, out.begin() + (t - from));
    t += n;
  }
  return out;
}

void TOffsetTracker::Push(const std::vector<const float*>& blocks,
                          const std::vector<std::size_t>& counts) {
  const std::size_t most = *std::max_element(counts.begin(), counts.end());
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    TSource& s = sources_[i];
    if (!s.Measured) continue;
    for (std::size_t k = 0; k < most;) {
      const long long at = (pushed_ + static_cast<long long>(k)) % capacity_;
      const std::size_t n = std::min(most - k, std::size_t(capacity_ - at));
      float* to = s.Ring.data() + at;
      const std::size_t given = k < counts[i] ? std::min(n, counts[i] - k) : 0;
      std::copy_n(blocks[i] + k, given, to);
      std::fill(to + given, to + n, 0.0f);
      k += n;
    }
    if (counts[i] < most && s.Length < 0) s.Length = pushed_ + static_cast<long long>(counts[i]);
  }
  pushed_ += static_cast<long long>(most);
  for (std::size_t i = 1; i < sources_.size(); ++i)
    if (sources_[i].Measured) Measure(sources_[i], false);
}

void TOffsetTracker::Finish() {
  for (TSource& s : sources_)
    if (s.Length < 0) s.Length = pushed_;
  for (std::size_t i = 1; i < sources_.size(); ++i)
    if (sources_[i].Measured) Measure(sources_[i], true);
}

void TOffsetTracker::Measure(TSource& s, bool finishing) {
  const long long ms = kRate / 1000;
  for (;;) {
    const long long from = s.Next * hop_;
    long long to = from + window_;
    if (s.Length >= 0 && to > s.Length) {
      // A file shorter than a window is one window; a longer one's last
      // part is left out.
      if (s.Next > 0 || s.Length <= 0) return;
      to = s.Length;
    }
    const double range_ms = s.Whole ? params_.MaxOffsetMs : params_.NarrowRangeMs;
    const double centre_ms =
        s.Whole ? 0 : std::clamp(s.LastMs, -params_.MaxOffsetMs, params_.MaxOffsetMs);
    const long long centre = std::llround(centre_ms) * ms;
    const long long range = std::llround(std::ceil(range_ms)) * ms;
    if (!finishing && pushed_ < to + std::max(0LL, centre + range)) return;
    const std::vector<float> reference =
        Take(sources_[0], from + centre - range, to + centre + range);
    const std::vector<float> piece = Take(s, from, to);
    const double whole_range_ms = double(range / ms);
    const media::TSoundOffset found =
        media::FindSoundOffsetNear(reference, piece, whole_range_ms, whole_range_ms);
    TWindowOffset w;
    w.AtSeconds = 0.5 * double(from + to) / kRate;
    w.OffsetMs = found.OffsetMs - whole_range_ms + double(centre / ms);
    w.Confidence = found.Confidence;
    s.Windows.push_back(w);
    if (w.Confidence >= media::kClearMatch) {
      s.Whole = false;
      s.Misses = 0;
      s.LastMs = w.OffsetMs;
    } else if (!s.Whole && ++s.Misses >= params_.NarrowMisses) {
      s.Whole = true;
    }
    ++s.Next;
  }
}

std::vector<TFileAlignment> AlignFiles(const std::vector<std::string>& paths,
                                       const std::vector<std::optional<double>>& by_hand_ms,
                                       const TAlignParams& params) {
  const std::size_t n = paths.size();
  std::vector<std::unique_ptr<media::TAudioChannelsReader>> readers(n);
  std::vector<bool> measured(n, false);
  bool any = false;
  std::vector<TFileAlignment> result(n);
  for (std::size_t f = 0; f < n; ++f) {
    // A pipe's or a device's sound can be read only once: the analysis's.
    struct stat st {};
    result[f].ReadOnce = ::stat(paths[f].c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (!result[f].ReadOnce)
      readers[f] =
          std::make_unique<media::TAudioChannelsReader>(paths[f], std::vector<int>{-1}, kRate);
  }
  for (std::size_t f = 1; f < n; ++f) {
    measured[f] = !by_hand_ms[f] && !result[f].ReadOnce && !result[0].ReadOnce;
    any = any || measured[f];
  }
  if (any) {
    TOffsetTracker tracker(measured, params, readers[0]->StatedSeconds());
    std::vector<std::vector<float>> blocks(n);
    std::vector<const float*> in(n, nullptr);
    std::vector<std::size_t> counts(n, 0);
    std::vector<char> ended(n, 0);
    for (std::size_t f = 0; f < n; ++f) {
      if (f > 0 && !measured[f]) ended[f] = 1;
      if (!ended[f]) blocks[f].resize(kBlock);
      in[f] = blocks[f].data();
    }
    for (;;) {
      bool more = false;
      for (std::size_t f = 0; f < n; ++f) {
        counts[f] = 0;
        if (ended[f]) continue;
        float* out = blocks[f].data();
        while (counts[f] < kBlock) {
          float* at = out + counts[f];
          const std::size_t got = readers[f]->Read(&at, kBlock - counts[f]);
          if (got == 0) break;
          counts[f] += got;
        }
        if (counts[f] < kBlock) ended[f] = 1;
        more = more || counts[f] > 0;
      }
      if (!more) break;
      tracker.Push(in, counts);
    }
    tracker.Finish();
    for (std::size_t f = 1; f < n; ++f) {
      if (!measured[f]) continue;
      TFileAlignment& r = result[f];
      std::vector<TWindowOffset> clear;
      for (const TWindowOffset& w : tracker.Windows(f))
        if (w.Confidence >= media::kClearMatch) clear.push_back(w);
      r.Windows = tracker.Windows(f).size();
      r.Correlated = !clear.empty();
      if (!r.Correlated) continue;
      const TLineFit fit = FitOffsetLine(clear);
      r.Placement = {fit.OffsetMs, fit.DriftPpm};
      r.OffsetErrorMs = fit.OffsetErrorMs;
      r.DriftErrorPpm = fit.DriftErrorPpm;
      r.WindowsUsed = fit.Used;
      std::vector<double> confidence;
      for (const TWindowOffset& w : clear) confidence.push_back(w.Confidence);
      r.Confidence = Median(confidence);
    }
  }
  for (std::size_t f = 0; f < n; ++f) {
    TFileAlignment& r = result[f];
    r.Path = paths[f];
    r.StartSeconds = readers[f] ? readers[f]->StartSeconds() : 0;
    if (f == 0) {
      r.Correlated = true;
    } else if (by_hand_ms[f]) {
      r.ByHand = true;
      r.Placement = {*by_hand_ms[f], 0};
    } else if (!r.Correlated && readers[0]) {
      const double stated_ms = (r.StartSeconds - readers[0]->StartSeconds()) * 1000;
      r.Placement = {std::fabs(stated_ms) <= params.MaxOffsetMs ? stated_ms : 0, 0};
    }
  }
  return result;
}

}  // namespace listen
