/*
 * Plays runs of constant levels into TNoiseFloor and checks the floor after the last frame of each
 * run, not in between.
 */
#include "listen/noise_floor.h"

#include <gtest/gtest.h>

#include <vector>

namespace listen {
namespace {

// Levels in runs: {frames, dB}; the floor after each run.
struct TRun {
  int frames;
  double level;
  double floor_after;
};

// In the rising case the last part at -60 is overwritten at frame 150, so the floor is -40 from
// frame 151, well before the run ends at 170. In the pausing case the five frames at -58 have by
// then replaced the older -60.
TEST(NoiseFloor, FollowsTheQuietestOfTheWindow) {
  // A window of 100 frames in parts of 10.
  static const struct {
    const char* what;
    std::vector<TRun> runs;
  } kCases[] = {
      {"steady noise", {{50, -60, -60}}},
      {"speech shorter than the window keeps the floor", {{50, -60, -60}, {80, -20, -60}}},
      {"speech that pauses keeps it",
       {{50, -60, -60}, {90, -20, -60}, {5, -58, -60}, {90, -20, -58}}},
      {"a noise that rises is followed within a window",
       {{50, -60, -60}, {120, -40, -40}}},
      {"a noise that falls is followed at once", {{50, -40, -40}, {1, -60, -60}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TNoiseFloor floor(100, 10);
    for (const TRun& run : c.runs) {
      for (int i = 0; i < run.frames; ++i) floor.Update(run.level);
      EXPECT_DOUBLE_EQ(run.floor_after, floor.Floor());
    }
  }
}

}  // namespace
}  // namespace listen
