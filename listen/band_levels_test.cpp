/*
 * Checks TBandAnalysis at its default settings against powers that can be worked out by hand. The
 * band edges are checked first, since the later tests use EdgeHz to find a tone's band and a
 * band's width. Pure tones then check the scale and the separation of two inputs sharing one
 * transform, and noise checks the single-input call.
 */
#include "listen/band_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "listen/frame_levels.h"
#include "listen/test_signals.h"

namespace listen {
namespace {

TEST(BandAnalysis, BandsCoverTheSpeechRangeInOrder) {
  const TBandAnalysis a{TBandParams()};
  ASSERT_GE(a.Bands(), 16u);
  // Edges fall on whole FFT bins of 16000 / 256 = 62.5 Hz, so 32 allows just over half a bin: 300
  // Hz is bin 4.8, rounded to 5, which is 312.5 Hz.
  EXPECT_NEAR(300, a.EdgeHz(0), 32);
  EXPECT_NEAR(4000, a.EdgeHz(a.Bands()), 32);
  for (std::size_t b = 0; b < a.Bands(); ++b) EXPECT_GT(a.EdgeHz(b + 1), a.EdgeHz(b));
}

// A tone lands in its band at its power (an amplitude A reads A*A/2); the
// bands away from it hold almost nothing. Two microphones share the
// transform: each gets its own tone.
TEST(BandAnalysis, AToneLandsInItsBand) {
  static const struct {
    double hz_a, hz_b, amplitude;
  } kCases[] = {{440, 2500, 0.5}, {1000, 350, 0.1}, {3500, 800, 0.02}};
  TBandAnalysis a{TBandParams()};
  const std::size_t n = 256;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.hz_a << " and " << c.hz_b << " Hz");
    std::vector<float> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = float(c.amplitude * std::sin(2 * M_PI * c.hz_a * double(i) / 16000));
      y[i] = float(c.amplitude * std::sin(2 * M_PI * c.hz_b * double(i) / 16000 + 1));
    }
    std::vector<double> pa(a.Bands()), pb(a.Bands());
    a.Levels(x.data(), y.data(), pa.data(), pb.data());
    for (const auto& [hz, p] : {std::pair{c.hz_a, &pa}, std::pair{c.hz_b, &pb}}) {
      std::size_t band = 0;
      while (band + 1 < a.Bands() && a.EdgeHz(band + 1) <= hz) ++band;
      double total = 0;
      for (double v : *p) total += v;
      const double expected = c.amplitude * c.amplitude / 2;
      // The window spreads a tone over a neighbour bin or two.
      EXPECT_NEAR(PowerDb(expected), PowerDb(total), 1.0);
      // A tone beside an edge shares its power with the next band: 3500 Hz is bin 56, the last of
      // band [52, 57), and its spread reaches bin 57.
      EXPECT_GT((*p)[band] + (band > 0 ? (*p)[band - 1] : 0) +
                    (band + 1 < a.Bands() ? (*p)[band + 1] : 0),
                0.95 * total);
      for (std::size_t b = 0; b < a.Bands(); ++b) {
        // Written as sums because band - 2 would wrap around for the unsigned bands 0 and 1.
        if (b + 2 < band || b > band + 2) {
          EXPECT_LT((*p)[b], 1e-3 * total) << "band " << b;
        }
      }
    }
  }
}

TEST(BandAnalysis, WhiteNoiseSpreadsByBandWidth) {
  TBandAnalysis a{TBandParams()};
  const test::TSignal noise = test::Noise(1.0, -20, 5);
  std::vector<double> sum(a.Bands(), 0.0), p(a.Bands());
  int windows = 0;
  for (std::size_t at = 0; at + 256 <= noise.size(); at += 160, ++windows) {
    a.Levels(noise.data() + at, nullptr, p.data(), nullptr);
    for (std::size_t b = 0; b < a.Bands(); ++b) sum[b] += p[b];
  }
  for (std::size_t b = 0; b < a.Bands(); ++b) {
    // 8000 Hz is half the rate: a 125 Hz band gets 1/64 of the noise's power.
    const double share = (a.EdgeHz(b + 1) - a.EdgeHz(b)) / 8000;
    EXPECT_NEAR(PowerDb(0.01 * share), PowerDb(sum[b] / windows), 1.5) << "band " << b;
  }
}

}  // namespace
}  // namespace listen
