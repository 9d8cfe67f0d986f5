#include "listen/mic_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "listen/test_signals.h"
#include "media/sound_offset.h"

namespace listen {
namespace {

using test::TSignal;
using test::TTurn;

// The line through windows' offsets: the outliers (a window where an echo
// or a noise won) do not move it, one window gives no drift.
TEST(FitOffsetLine, DropsOutliers) {
  struct TCase {
    const char* What;
    std::vector<TWindowOffset> Windows;
    double OffsetMs, DriftPpm;
    std::size_t Used;
  };
  // 40 windows 30 s apart of a file 50 ms late whose clock runs 30 ppm
  // fast: its offset falls by 0.03 ms a second; +-2 ms of the bleed's delay.
  std::vector<TWindowOffset> drifting, outliers;
  for (int k = 0; k < 40; ++k) {
    const double at = 15 + 30.0 * k;
    drifting.push_back({at, 50 - 0.03 * at + (k % 2 ? 2 : -2), 10});
  }
  outliers = drifting;
  outliers[5].OffsetMs += 400;
  outliers[17].OffsetMs -= 90;
  outliers[30].OffsetMs += 25;
  const std::vector<TCase> cases = {
      {"none", {}, 0, 0, 0},
      {"one window", {{5, 120.5, 8}}, 120.5, 0, 1},
      {"two windows: their median, no drift", {{15, 10, 8}, {45, 14, 8}}, 12, 0, 2},
      {"a drifting file", drifting, 50, 30, 40},
      {"and three outliers", outliers, 50, 30, 37},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TLineFit fit = FitOffsetLine(c.Windows);
    EXPECT_NEAR(c.OffsetMs, fit.OffsetMs, 1.0);
    EXPECT_NEAR(c.DriftPpm, fit.DriftPpm, 1.0);
    EXPECT_EQ(c.Used, fit.Used);
    if (c.Used >= 3) {
      EXPECT_GT(fit.OffsetErrorMs, 0);
      EXPECT_LT(fit.OffsetErrorMs, 2);
      EXPECT_GT(fit.DriftErrorPpm, 0);
      EXPECT_LT(fit.DriftErrorPpm, 2);
    }
  }
}

// Windows placed by whose sound won them: the first microphone's speaker's
// lie the bleed's delay below the offset, this microphone's own speaker's
// as far above it. Who talks more changes over the meeting (here the first
// speaker early, the own one late), which tilts a line through the whole
// windows; the line through both sides finds the offset midway and the
// drift exactly, outliers (a third speaker's piece between, a noise) left
// out.
TEST(FitOffsetLine, FitsTheTwoSidesAroundTheOffset) {
  struct TCase {
    const char* What;
    double DriftPpm, DelayMs;
    int Outliers;
  };
  const std::vector<TCase> cases = {
      {"no drift", 0, 3.2, 0},
      {"100 ppm fast, 5 ms of delay", 100, 5, 0},
      {"60 ppm slow, outliers", -60, 4.1, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // 16 windows 15 s apart of a file 700 ms late.
    const double slope = -c.DriftPpm * 1e-6 / (1 + c.DriftPpm * 1e-6) * 1000;
    std::vector<TWindowOffset> sided, whole;
    for (int k = 0; k < 16; ++k) {
      const double at = 5 + 15.0 * k;
      const double line = 700 + slope * at;
      // The first's speaker in 3 of 4 early windows, the own one late.
      const bool first_talks = k < 8 ? k % 4 != 0 : k % 4 == 0;
      const int side = first_talks ? +1 : -1;
      sided.push_back({at, line - side * c.DelayMs, 8, side});
      if (k % 3 == 0) sided.push_back({at, line + side * c.DelayMs, 6, -side});
      whole.push_back({at, line - side * c.DelayMs, 8, 0});
    }
    std::set<double> on_line;  // the windows with an offset left on the line
    for (std::size_t i = 0; i < sided.size(); ++i) {
      const bool outlier = int(i) < 3 + 5 * c.Outliers && i % 5 == 3;
      if (outlier) sided[i].OffsetMs += i == 3 ? 300 : c.DelayMs * (i % 2 ? 1 : -1);
      if (!outlier) on_line.insert(sided[i].AtSeconds);
    }
    const TLineFit fit = FitOffsetLine(sided, 1.0);
    EXPECT_TRUE(fit.Sided);
    EXPECT_NEAR(700, fit.OffsetMs, 1e-6);
    EXPECT_NEAR(c.DriftPpm, fit.DriftPpm, 1e-6);
    EXPECT_NEAR(c.DelayMs, fit.DelayMs, 1e-6);
    EXPECT_EQ(on_line.size(), fit.Used);
    // The fixture does tilt the line through the whole windows.
    const TLineFit plain = FitOffsetLine(whole);
    EXPECT_FALSE(plain.Sided);
    EXPECT_GT(std::fabs(plain.DriftPpm - c.DriftPpm), 10);
  }
}

// Every other sample of a signal at the analysis rate, low-passed first:
// the alignment's rate.
TSignal Halved(const TSignal& s) {
  TSignal out(s.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * (s[2 * i] + s[2 * i + 1]);
  return out;
}

// s as a recorder would have it that started offset_ms after time 0 and
// whose clock runs drift_ppm fast: its sample u is the meeting's time
// offset + u / (1 + drift), taken between samples by linear interpolation.
TSignal Recorded(const TSignal& s, double offset_ms, double drift_ppm) {
  const int rate = media::kAlignRate;
  TSignal out;
  for (std::size_t u = 0;; ++u) {
    const double t = offset_ms / 1000 * rate + double(u) / (1 + drift_ppm * 1e-6);
    if (t >= double(s.size() - 1)) break;
    if (t < 0) {
      out.push_back(0.0f);
      continue;
    }
    const std::size_t i = std::size_t(t);
    const double f = t - double(i);
    out.push_back(float((1 - f) * s[i] + f * s[i + 1]));
  }
  return out;
}

std::vector<TTurn> Turns(double seconds, std::size_t persons) {
  std::vector<TTurn> turns;
  for (double at = 0.5; at + 4 < seconds; at += 4.5)
    turns.push_back({std::size_t(at / 4.5) % persons, at, 4.0});
  return turns;
}

// Files fed to the tracker in 1 s blocks, then placed by the line fit.
// With skips, the samples no window needs are passed over as the first
// pass passes them over in the reader (their count in *skipped).
std::vector<TLineFit> Track(const std::vector<TSignal>& files, std::vector<std::size_t>* windows,
                            const TAlignParams& params = TAlignParams(), bool skips = false,
                            long long* skipped = nullptr,
                            std::vector<std::vector<TWindowOffset>>* all = nullptr) {
  const std::size_t block = media::kAlignRate;
  TOffsetTracker tracker(std::vector<bool>(files.size(), true), params, 0);
  for (std::size_t at = 0;; at += block) {
    const long long gap = tracker.NeededFrom() - tracker.Pushed();
    if (skips && gap > 0) {
      std::vector<std::size_t> there;
      for (const TSignal& f : files)
        there.push_back(at < f.size() ? std::min<std::size_t>(gap, f.size() - at) : 0);
      tracker.Skip(gap, there);
      at += std::size_t(gap);
      if (skipped) *skipped += gap;
    }
    std::vector<const float*> blocks;
    std::vector<std::size_t> counts;
    bool any = false;
    for (const TSignal& f : files) {
      const std::size_t n = at < f.size() ? std::min(block, f.size() - at) : 0;
      blocks.push_back(f.data() + std::min(at, f.size()));
      counts.push_back(n);
      any = any || n > 0;
    }
    if (!any) break;
    tracker.Push(blocks, counts);
  }
  tracker.Finish();
  std::vector<TLineFit> fits;
  for (std::size_t f = 1; f < files.size(); ++f) {
    std::vector<TWindowOffset> clear;
    for (const TWindowOffset& w : tracker.Windows(f))
      if (w.Confidence >= media::kClearMatch) clear.push_back(w);
    windows->push_back(clear.size());
    fits.push_back(PlaceWindows(clear, tracker.Pieces(f)));
    if (all) all->push_back(tracker.Windows(f));
  }
  return fits;
}

// A meeting's microphones recorded by separate recorders: each is placed
// on the first one's time line to a fraction of a ms, the drift within a
// ppm; a microphone of another meeting matches in no window.
TEST(OffsetTracker, PlacesLateDriftingAndStrangeMicrophones) {
  const double seconds = 300;
  const auto mics = test::Meeting(3, seconds, Turns(seconds, 3), -12, -60, 31);
  const auto other = test::Meeting(2, seconds, Turns(seconds, 2), -12, -60, 77);
  struct TCase {
    const char* What;
    double OffsetMs, DriftPpm;
    bool Strange;
  };
  const std::vector<TCase> cases = {
      {"50 ms late", 50, 0, false},
      {"1.5 s early", -1500, 0, false},
      {"late and 100 ppm fast", 700, 100, false},
      {"early and 60 ppm slow", -2300, -60, false},
      {"another meeting's", 0, 0, true},
  };
  std::vector<TSignal> files = {Halved(mics[0])};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const TSignal& source = cases[k].Strange ? other[0] : mics[1 + k % 2];
    files.push_back(Recorded(Halved(source), cases[k].OffsetMs, cases[k].DriftPpm));
  }
  std::vector<std::size_t> windows;
  const std::vector<TLineFit> fits = Track(files, &windows);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].What);
    if (cases[k].Strange) {
      EXPECT_EQ(0u, windows[k]);
      continue;
    }
    EXPECT_GE(windows[k], 16u);  // of 20
    // The bleed's delay puts each window a few ms off, by who speaks in
    // it; the two sides' line takes it out.
    EXPECT_NEAR(cases[k].OffsetMs, fits[k].OffsetMs, 0.5);
    EXPECT_NEAR(cases[k].DriftPpm, fits[k].DriftPpm, 1.0);
  }
}

// A meeting whose talkers give every window a side: the first two persons
// take turns with the third, the first person in the first half and the
// second in the second, so whole windows' offsets step by the two ways of
// the bleed's delay (3 ms each) halfway through. The second person's file
// is placed midway all the same, its drift exact, and a file without drift
// gets none.
TEST(OffsetTracker, PlacesTalkerBiasedWindowsMidway) {
  const double seconds = 240;
  std::vector<TTurn> turns;
  for (double at = 0.5; at + 4 < seconds; at += 4.5) {
    const std::size_t k = std::size_t(at / 4.5);
    const std::size_t person = k % 2 ? 2 : (at < seconds / 2 ? 0 : 1);
    turns.push_back({person, at, 4.0});
  }
  const auto mics = test::Meeting(3, seconds, turns, -12, -60, 41);
  struct TCase {
    const char* What;
    double OffsetMs, DriftPpm;
  };
  const std::vector<TCase> cases = {
      {"no drift", 120, 0},
      {"early and 80 ppm fast", -900, 80},
      {"late and 40 ppm slow", 2100, -40},
  };
  std::vector<TSignal> files = {Halved(mics[0])};
  for (const TCase& c : cases) files.push_back(Recorded(Halved(mics[1]), c.OffsetMs, c.DriftPpm));
  std::vector<std::size_t> windows;
  const std::vector<TLineFit> fits = Track(files, &windows);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].What);
    EXPECT_TRUE(fits[k].Sided);
    EXPECT_NEAR(3.0, fits[k].DelayMs, 0.2);
    EXPECT_NEAR(cases[k].OffsetMs, fits[k].OffsetMs, 0.2);
    EXPECT_NEAR(cases[k].DriftPpm, fits[k].DriftPpm, 1.0);
  }
}

// Windows far apart leave most of the files unread between them: passed
// over, they give the same windows, to the sample, as read through.
TEST(OffsetTracker, PassesOverWhatNoWindowNeeds) {
  const double seconds = 240;
  const auto mics = test::Meeting(3, seconds, Turns(seconds, 3), -12, -60, 53);
  const std::vector<TSignal> files = {Halved(mics[0]), Recorded(Halved(mics[1]), 2300, 60),
                                      Recorded(Halved(mics[2]), -1700, -30)};
  TAlignParams params;
  params.HopSeconds = 30;
  std::vector<std::size_t> read_windows, skip_windows;
  std::vector<std::vector<TWindowOffset>> read_all, skip_all;
  long long skipped = 0;
  const auto read = Track(files, &read_windows, params, false, nullptr, &read_all);
  const auto passed = Track(files, &skip_windows, params, true, &skipped, &skip_all);
  // Windows of 10 s every 30 s, searched within a second of the last
  // answer: over half of each file lies between them.
  EXPECT_GT(skipped, static_cast<long long>(seconds * media::kAlignRate / 3));
  ASSERT_EQ(read_all.size(), skip_all.size());
  for (std::size_t f = 0; f < read_all.size(); ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read_windows[f], skip_windows[f]);
    ASSERT_EQ(read_all[f].size(), skip_all[f].size());
    for (std::size_t w = 0; w < read_all[f].size(); ++w)
      EXPECT_EQ(read_all[f][w].OffsetMs, skip_all[f][w].OffsetMs);
    EXPECT_EQ(read[f].OffsetMs, passed[f].OffsetMs);
    EXPECT_EQ(read[f].DriftPpm, passed[f].DriftPpm);
  }
}

}  // namespace
}  // namespace listen
