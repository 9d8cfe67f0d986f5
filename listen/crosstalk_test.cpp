/*
 * Feeds made-up frame levels, no audio, to TCoupling and checks the learned dB per pair of
 * microphones. One test learns from a lone talker, one gives frames that must teach nothing, so
 * each pair keeps its prior. The last sets the prior itself and checks PredictedBleedDb on an
 * untrained coupling.
 */
#include "listen/crosstalk.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace listen {
namespace {

// Three microphones; person 0 talks alone, the others hear 0 at bleed_db.
TEST(Coupling, LearnsTheBleedOfOneWhoTalksAlone) {
  for (double bleed : {-6.0, -12.0, -20.0}) {
    SCOPED_TRACE(bleed);
    TCoupling c(3, TCouplingParams());
    std::mt19937 random(1);
    // The weakest bleed is -35 - 20 - 1 = -56 dB, still 4 dB above the floors of -60.
    std::uniform_real_distribution<double> speech(-35, -15), jitter(-1, 1);
    const std::vector<double> floors = {-60, -60, -60};
    for (int i = 0; i < 300; ++i) {
      const double l = speech(random);
      c.Learn({l, l + bleed + jitter(random), l + bleed + jitter(random)}, floors);
    }
    EXPECT_NEAR(bleed, c.Db(0, 1), 1.0);
    EXPECT_NEAR(bleed, c.Db(0, 2), 1.0);
    EXPECT_DOUBLE_EQ(-6, c.Db(1, 0));  // 1 never talked: still the prior
    EXPECT_DOUBLE_EQ(0, c.Db(0, 0));
  }
}

TEST(Coupling, LearnsNothingFromQuietOrEvenFrames) {
  static const struct {
    const char* what;
    std::vector<double> levels;
  } kCases[] = {
      {"the loudest is near its floor", {-50, -62, -62}},
      {"two are equally loud", {-20, -21, -40}},
      {"the others hear only their floor", {-20, -59, -59}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    TCoupling c(3, TCouplingParams());
    for (int i = 0; i < 100; ++i) c.Learn(k.levels, {-60, -60, -60});
    for (std::size_t from = 0; from < 3; ++from) {
      for (std::size_t to = 0; to < 3; ++to) {
        // The diagonal is left out: a microphone's coupling to itself is 0, not the prior.
        if (from != to) {
          EXPECT_DOUBLE_EQ(-6, c.Db(from, to));
        }
      }
    }
  }
}

TEST(PredictedBleed, IsTheLargestOfTheOthersThroughTheirCoupling) {
  TCouplingParams p;
  p.PriorDb = -10;
  const TCoupling c(3, p);
  // Person 0 hears the larger of -20 - 10 and -40 - 10; their own -50 does not count.
  EXPECT_DOUBLE_EQ(-30, PredictedBleedDb({-50, -20, -40}, c, 0));  // from 1
  EXPECT_DOUBLE_EQ(-50, PredictedBleedDb({-50, -20, -40}, c, 1));  // from 2
  EXPECT_DOUBLE_EQ(-120, PredictedBleedDb({-20}, TCoupling(1, p), 0));  // no one else
}

}  // namespace
}  // namespace listen
