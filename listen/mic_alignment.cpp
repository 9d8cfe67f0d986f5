#include "listen/mic_alignment.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "media/audio_reader.h"
#include "media/sound_offset.h"

namespace listen {

namespace {

constexpr int kRate = media::kAlignRate;
// Samples of every file read per step of the first pass.
constexpr std::size_t kBlock = kRate;
// Gaps between windows shorter than this are read: the reader's own skip
// decodes a short one anyway, and a block's bookkeeping is all it saves.
constexpr long long kLeastSkip = 2 * kRate;
// Fewer windows than this on the line give no drift: two windows' offsets,
// each a few ms off with the speaker, would make hundreds of ppm of them.
constexpr std::size_t kLineWindows = 3;
// A window's pieces: 4096-point transforms, 0.47 s of sound each at the
// alignment's rate, short enough that one person speaks in most.
constexpr int kPieceFft = 4096;
constexpr int kPieceHalf = int(kPieceHalfMs * kRate / 1000);
// Pieces with sound: this far above the file's quietest tenth, in either.
constexpr double kSoundOverFloorDb = 10;
// A side's pieces: within kSideDb of the balance (the first's level over
// this one's) the loudest kSideShare of the pieces with sound reach, or
// the quietest.
constexpr double kSideShare = 0.05;
constexpr double kSideDb = 5;
// The two sides' offsets agree to a few µs on clean sound: a window 1 ms
// off the line is one a third speaker or an echo won.
constexpr double kSidedFloorMs = 1;
// A side's summed correlation peaks at least this many times its RMS over
// the lags (a clear side's peak: 5 to 15).
constexpr double kSidePeakOverRms = 4;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + long(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + long(mid)));
}

// The value share of v lies below (0 to 1).
double Percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(share * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

// Least squares of y on up to three columns (1, time, side): the
// coefficients and the inverse of the normal matrix, by Gauss-Jordan
// elimination. False when the columns are not independent.
bool SolveLeastSquares(const std::vector<std::array<double, 3>>& x, const std::vector<double>& y,
                       int columns, std::array<double, 3>* coef,
                       std::array<std::array<double, 3>, 3>* inverse) {
  double m[3][6] = {};
  double rhs[3] = {};
  for (std::size_t i = 0; i < x.size(); ++i)
    for (int r = 0; r < columns; ++r) {
      rhs[r] += x[i][r] * y[i];
      for (int c = 0; c < columns; ++c) m[r][c] += x[i][r] * x[i][c];
    }
  for (int r = 0; r < columns; ++r) m[r][3 + r] = 1;
  for (int c = 0; c < columns; ++c) {
    int pivot = c;
    for (int r = c + 1; r < columns; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    if (std::fabs(m[pivot][c]) < 1e-12) return false;
    std::swap(m[c], m[pivot]);
    const double d = m[c][c];
    for (int k = 0; k < 6; ++k) m[c][k] /= d;
    for (int r = 0; r < columns; ++r)
      if (r != c) {
        const double f = m[r][c];
        for (int k = 0; k < 6; ++k) m[r][k] -= f * m[c][k];
      }
  }
  *coef = {0, 0, 0};
  *inverse = {};
  for (int r = 0; r < columns; ++r)
    for (int c = 0; c < columns; ++c) {
      (*inverse)[r][c] = m[r][3 + c];
      (*coef)[r] += m[r][3 + c] * rhs[c];
    }
  return true;
}

// The highest place of a correlation over lags, between lags by the
// parabola through it and its neighbours, and how many times the
// correlation's RMS it stands. False where it is not above 0.
bool PeakOf(const std::vector<double>& corr, double* at, double* over_rms) {
  const int top = int(std::max_element(corr.begin(), corr.end()) - corr.begin());
  if (corr[top] <= 0) return false;
  double fraction = 0;
  if (top > 0 && top + 1 < int(corr.size())) {
    const double d = corr[top - 1] - 2 * corr[top] + corr[top + 1];
    if (d < 0) fraction = 0.5 * (corr[top - 1] - corr[top + 1]) / d;
  }
  double rms = 0;
  for (double v : corr) rms += v * v;
  rms = std::sqrt(rms / double(corr.size()));
  *at = top + fraction;
  *over_rms = corr[top] / rms;
  return true;
}

}  // namespace

TLineFit FitOffsetLine(const std::vector<TWindowOffset>& windows, double floor_ms) {
  TLineFit fit;
  if (windows.empty()) return fit;
  std::vector<char> kept(windows.size(), 1);
  // offset = a + b * (time - mean time) + h * side.
  double a = 0, b = 0, h = 0, mean_at = 0;
  bool sloped = false, sided = false;
  std::array<std::array<double, 3>, 3> inverse{};
  double residual_var = 0;
  for (std::size_t round = 0; round < windows.size(); ++round) {
    std::vector<double> at, y;
    std::vector<int> side;
    bool early = false, late = false;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (kept[i]) {
        at.push_back(windows[i].AtSeconds);
        y.push_back(windows[i].OffsetMs);
        side.push_back(windows[i].Side);
        late = late || windows[i].Side > 0;
        early = early || windows[i].Side < 0;
      }
    const std::size_t used = y.size();
    mean_at = 0;
    for (double t : at) mean_at += t / double(used);
    double spread = 0;
    for (double t : at) spread += (t - mean_at) * (t - mean_at);
    sided = early && late;
    sloped = used >= kLineWindows + (sided ? 1 : 0) && spread > 0;
    a = b = h = 0;
    residual_var = 0;
    if (!sloped && !sided) {
      a = Median(y);
    } else {
      // The columns in use: the mean, then the time, then the side.
      std::vector<std::array<double, 3>> x(used);
      for (std::size_t i = 0; i < used; ++i) {
        int c = 0;
        x[i][c++] = 1;
        if (sloped) x[i][c++] = at[i] - mean_at;
        if (sided) x[i][c++] = side[i];
      }
      const int columns = 1 + int(sloped) + int(sided);
      std::array<double, 3> coef{};
      if (!SolveLeastSquares(x, y, columns, &coef, &inverse)) {
        a = Median(y);
        sloped = sided = false;
      } else {
        int c = 0;
        a = coef[c++];
        if (sloped) b = coef[c++];
        if (sided) h = coef[c++];
        double ss = 0;
        for (std::size_t i = 0; i < used; ++i) {
          const double r = y[i] - a - b * (at[i] - mean_at) - h * side[i];
          ss += r * r;
        }
        if (used > std::size_t(columns)) residual_var = ss / double(used - std::size_t(columns));
      }
    }
    auto residual = [&](const TWindowOffset& w) {
      return std::fabs(w.OffsetMs - a - b * (w.AtSeconds - mean_at) - h * w.Side);
    };
    std::vector<double> residuals;
    std::size_t worst = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (kept[i]) {
        residuals.push_back(residual(windows[i]));
        if (!kept[worst] || residuals.back() > residual(windows[worst])) worst = i;
      }
    // One window at a time, the farthest first: a few far outliers pull
    // the first lines so that the good windows of one side would lie
    // beyond a limit from them.
    if (used <= 1 || residual(windows[worst]) <= std::max(3 * Median(residuals), floor_ms)) break;
    kept[worst] = 0;
  }
  std::vector<double> times;
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (kept[i]) times.push_back(windows[i].AtSeconds);
  std::sort(times.begin(), times.end());
  fit.Used = static_cast<std::size_t>(std::unique(times.begin(), times.end()) - times.begin());
  fit.Sided = sided;
  fit.DelayMs = std::fabs(h);
  fit.OffsetMs = a - b * mean_at;
  // b is ms of the first's time per s of this file's: its clock runs
  // 1 / (1 + b) as fast.
  const double slope = b / 1000;
  fit.DriftPpm = sloped ? -slope / (1 + slope) * 1e6 : 0;
  if (sloped && residual_var > 0) {
    fit.DriftErrorPpm = std::sqrt(residual_var * inverse[1][1]) / 1000 * 1e6;
    // The offset at time 0: a - b * mean_at.
    fit.OffsetErrorMs =
        std::sqrt(residual_var * (inverse[0][0] + mean_at * mean_at * inverse[1][1] -
                                  2 * mean_at * inverse[0][1]));
  }
  return fit;
}

std::vector<TWindowOffset> SidedOffsets(const std::vector<TWindowPieces>& windows) {
  std::vector<double> ref_db, cam_db;
  auto db = [](double e) { return 10 * std::log10(e + 1e-12); };
  for (const TWindowPieces& w : windows)
    for (const media::TPieceCorrelation& p : w.Pieces) {
      ref_db.push_back(db(p.ReferenceEnergy));
      cam_db.push_back(db(p.CameraEnergy));
    }
  const double ref_floor = Percentile(ref_db, 0.1), cam_floor = Percentile(cam_db, 0.1);
  std::vector<double> balance;
  for (std::size_t i = 0; i < ref_db.size(); ++i)
    if (ref_db[i] > ref_floor + kSoundOverFloorDb || cam_db[i] > cam_floor + kSoundOverFloorDb)
      balance.push_back(ref_db[i] - cam_db[i]);
  const double loudest_ref = Percentile(balance, 1 - kSideShare);
  const double loudest_cam = Percentile(balance, kSideShare);
  std::vector<TWindowOffset> out;
  if (balance.empty() || loudest_ref - loudest_cam < 2 * kSideDb) return out;
  for (const TWindowPieces& w : windows) {
    for (int side : {+1, -1}) {
      std::vector<double> sum(2 * kPieceHalf + 1, 0.0);
      int n = 0;
      for (const media::TPieceCorrelation& p : w.Pieces) {
        if (p.Correlation.empty()) continue;
        const double r = db(p.ReferenceEnergy), c = db(p.CameraEnergy);
        if (r <= ref_floor + kSoundOverFloorDb && c <= cam_floor + kSoundOverFloorDb) continue;
        const double bal = r - c;
        if (side > 0 ? bal < loudest_ref - kSideDb : bal > loudest_cam + kSideDb) continue;
        for (std::size_t j = 0; j < sum.size(); ++j) sum[j] += p.Correlation[j];
        ++n;
      }
      if (n == 0) continue;
      double lag = 0, over_rms = 0;
      // A peak barely above the correlation's spread is a noise's.
      if (!PeakOf(sum, &lag, &over_rms) || over_rms < kSidePeakOverRms) continue;
      TWindowOffset o;
      o.AtSeconds = w.AtSeconds;
      o.OffsetMs = w.CentreMs + (lag - kPieceHalf) * 1000.0 / kRate;
      o.Confidence = over_rms;
      o.Side = side;
      out.push_back(o);
    }
  }
  return out;
}

TLineFit PlaceWindows(const std::vector<TWindowOffset>& clear,
                      const std::vector<TWindowPieces>& pieces) {
  const TLineFit sided = FitOffsetLine(SidedOffsets(pieces), kSidedFloorMs);
  return sided.Sided ? sided : FitOffsetLine(clear);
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
  std::vector<TWindowPieces> Pieces;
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

const std::vector<TWindowPieces>& TOffsetTracker::Pieces(std::size_t source) const {
  return sources_[source].Pieces;
}

std::vector<float> TOffsetTracker::Take(const TSource& s, long long from, long long to) const {
  std::vector<float> out(std::size_t(std::max(0LL, to - from)), 0.0f);
  // The ring in at most two runs: up to its end and on from its start.
  for (long long t = std::max({from, valid_from_, pushed_ - capacity_}); t < std::min(to, pushed_);) {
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

long long TOffsetTracker::NeededFrom() const {
  const long long ms = kRate / 1000;
  long long needed = std::numeric_limits<long long>::max();
  for (std::size_t i = 1; i < sources_.size(); ++i) {
    const TSource& s = sources_[i];
    if (!s.Measured || (s.Length >= 0 && s.Next * hop_ + window_ > s.Length)) continue;
    // As Measure will ask: the reference around the window, the window itself.
    const long long from = s.Next * hop_;
    const double range_ms = s.Whole ? params_.MaxOffsetMs : params_.NarrowRangeMs;
    const double centre_ms =
        s.Whole ? 0 : std::clamp(s.LastMs, -params_.MaxOffsetMs, params_.MaxOffsetMs);
    const long long centre = std::llround(centre_ms) * ms;
    const long long range = std::llround(std::ceil(range_ms)) * ms;
    needed = std::min({needed, from, from + centre - range});
  }
  // Nothing pending: every source has ended.
  if (needed == std::numeric_limits<long long>::max()) return pushed_;
  return std::max(needed, 0LL);
}

void TOffsetTracker::Skip(long long count, const std::vector<std::size_t>& skipped) {
  if (count <= 0) return;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    TSource& s = sources_[i];
    if (s.Measured && static_cast<long long>(skipped[i]) < count && s.Length < 0)
      s.Length = pushed_ + static_cast<long long>(skipped[i]);
  }
  pushed_ += count;
  valid_from_ = pushed_;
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
    // The whole range's answer is placed by the waveforms first, its
    // envelopes' bins may be coarser than the pieces' lags; near the last
    // answer the envelopes' is as near as the pieces need.
    const media::TSoundOffset found =
        s.Whole ? media::FindSoundOffsetNear(reference, piece, whole_range_ms, whole_range_ms)
                : media::FindEnvelopeOffsetNear(reference, piece, whole_range_ms, whole_range_ms);
    TWindowOffset w;
    w.AtSeconds = 0.5 * double(from + to) / kRate;
    w.OffsetMs = found.OffsetMs - whole_range_ms + double(centre / ms);
    w.Confidence = found.Confidence;
    if (w.Confidence >= media::kClearMatch) {
      TWindowPieces p;
      p.AtSeconds = w.AtSeconds;
      const long lag = std::lround(found.OffsetMs * ms);
      p.CentreMs = double(lag) / double(ms) - whole_range_ms + double(centre / ms);
      p.Pieces = media::CorrelatePieces(reference, piece, lag, kPieceHalf, kPieceFft);
      // The window's own offset: all its pieces' correlations summed.
      std::vector<double> sum(2 * kPieceHalf + 1, 0.0);
      for (const media::TPieceCorrelation& c : p.Pieces)
        for (std::size_t j = 0; j < c.Correlation.size(); ++j) sum[j] += c.Correlation[j];
      double at = 0, over_rms = 0;
      if (PeakOf(sum, &at, &over_rms)) w.OffsetMs = p.CentreMs + (at - kPieceHalf) * 1000.0 / kRate;
      s.Pieces.push_back(std::move(p));
      s.Whole = false;
      s.Misses = 0;
      s.LastMs = w.OffsetMs;
    } else if (!s.Whole && ++s.Misses >= params_.NarrowMisses) {
      s.Whole = true;
    }
    s.Windows.push_back(w);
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
      // Between windows the files are passed over, not decoded, where the
      // reader can (an hour's windows look at a sixth of it).
      const long long gap = tracker.NeededFrom() - tracker.Pushed();
      if (gap >= kLeastSkip) {
        bool left = false;
        for (std::size_t f = 0; f < n; ++f) {
          counts[f] = 0;
          if (ended[f]) continue;
          counts[f] = readers[f]->Skip(static_cast<std::size_t>(gap));
          if (static_cast<long long>(counts[f]) < gap) ended[f] = 1;
          left = left || !ended[f];
        }
        tracker.Skip(gap, counts);
        if (!left) break;
      }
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
      const TLineFit fit = PlaceWindows(clear, tracker.Pieces(f));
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
