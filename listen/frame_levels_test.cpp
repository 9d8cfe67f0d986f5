/*
 * Checks FrameLevelDb against closed-form levels, and that empty, near-silent and not-a-number
 * input gives kSilenceDb.
 */
#include "listen/frame_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace listen {
namespace {

TEST(FrameLevelDb, KnownSignals) {
  const double kPi = 3.14159265358979323846;
  // The power of tiny is about 1e-14, or -140 dB, so it tests the clamp.
  std::vector<float> sine(160), square(160, 0.5f), zeros(160, 0.0f), tiny(160, 1e-7f);
  // 160 samples hold ten whole periods, so the mean power is 0.5: -3.0103 dB.
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * kPi * 1000 * i / 16000.0));
  static const struct {
    const char* what;
    const std::vector<float>* samples;
    std::size_t count;
    double want;
  } kCases[] = {
      {"full-scale sine", &sine, 160, -3.0103},
      {"half-scale square", &square, 160, -6.0206},
      {"zeros", &zeros, 160, kSilenceDb},
      {"below the silence level", &tiny, 160, kSilenceDb},
      {"no samples", &sine, 0, kSilenceDb},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.want, FrameLevelDb(c.samples->data(), c.count), 1e-3);
  }
}

TEST(FrameLevelDb, NotANumberIsSilence) {
  // One NaN makes the whole sum NaN, which fails PowerDb's "greater than" test.
  std::vector<float> bad(160, std::nanf(""));
  EXPECT_EQ(kSilenceDb, FrameLevelDb(bad.data(), bad.size()));
}

}  // namespace
}  // namespace listen
