#include "listen/crosstalk.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace listen {
namespace {

// Feeds frames where person `speaker` talks alone: its microphone at l, the
// others at l + bleed + their gain less the speaker's gain; each microphone
// stands above its own floor by what its person's sound gives it there (the
// gain scales the floor too, so it does not count).
void TalkAlone(TCoupling& c, std::size_t speaker, double bleed, const std::vector<double>& gains,
               int frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> speech(-35, -15), jitter(-1, 1);
  const std::size_t n = gains.size();
  std::vector<double> levels(n), above(n);
  for (int f = 0; f < frames; ++f) {
    const double l = speech(random);
    for (std::size_t m = 0; m < n; ++m) {
      const double own = m == speaker ? 0 : bleed + jitter(random);
      levels[m] = l + own + gains[m] - gains[speaker];
      above[m] = l + 60 + own;  // floors at -60 before the gains
    }
    c.Learn(levels, levels, above);
  }
}

TEST(Coupling, LearnsTheBleedWhateverTheGains) {
  static const struct {
    double bleed;
    std::vector<double> gains;
  } kCases[] = {
      {-6, {0, 0, 0}},
      {-12, {0, 0, 0}},
      {-20, {0, 0, 0}},
      // A hot microphone beside a quiet one: 1's bleed of 0 is louder than
      // 0's own voice, the coupling above 0 dB.
      {-6, {0, 10, -10}},
      {-12, {-10, 10, 0}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::Message() << k.bleed << " dB, gains " << k.gains[0] << " " << k.gains[1]
                                    << " " << k.gains[2]);
    TCoupling c(3, TCouplingParams());
    TalkAlone(c, 0, k.bleed, k.gains, 300, 1);
    for (std::size_t to : {1, 2})
      EXPECT_NEAR(k.bleed + k.gains[to] - k.gains[0], c.Db(0, to), 1.0) << "to " << to;
    EXPECT_DOUBLE_EQ(0, c.Db(0, 0));
    // 1 never talked alone: its bleed on 2 is still the prior.
    EXPECT_DOUBLE_EQ(-TCouplingParams().PriorDb, c.Db(1, 2));
    // Once 1 talks too, the pair's attenuation comes from both sides.
    TalkAlone(c, 1, k.bleed, k.gains, 300, 2);
    EXPECT_NEAR(-k.bleed, c.AttenuationDb(0, 1), 1.0);
    EXPECT_NEAR(k.bleed + k.gains[0] - k.gains[1], c.Db(1, 0), 1.0);
  }
}

TEST(Coupling, LearnsNothingFromQuietOrEvenFrames) {
  static const struct {
    const char* what;
    std::vector<double> levels, above;
  } kCases[] = {
      {"the clearest is near its floor", {-50, -62, -62}, {10, 2, 2}},
      {"two are equally clear", {-20, -21, -40}, {40, 38, 20}},
      {"the others hear only their floor", {-20, -59, -59}, {40, 1, 1}},
      // The loudest microphone is not the clearest: a hot one hearing a
      // quiet one's person as loud as its own would be. Nothing is learned
      // from the even pair; the third microphone is learned from.
      {"hot beside clear", {-10, -12, -60}, {30, 29, 0}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    TCoupling c(3, TCouplingParams());
    for (int i = 0; i < 100; ++i) c.Learn(k.levels, k.levels, k.above);
    for (std::size_t from = 0; from < 3; ++from) {
      for (std::size_t to = 0; to < 3; ++to) {
        if (from != to) {
          EXPECT_DOUBLE_EQ(-TCouplingParams().PriorDb, c.Db(from, to));
        }
      }
    }
  }
}

TEST(PredictedBleed, IsTheLargestOfTheOthersThroughTheirCoupling) {
  TCouplingParams p;
  p.PriorDb = 10;
  const TCoupling c(3, p);
  EXPECT_DOUBLE_EQ(-30, PredictedBleedDb({-50, -20, -40}, c, 0));       // from 1
  EXPECT_DOUBLE_EQ(-50, PredictedBleedDb({-50, -20, -40}, c, 1));       // from 2
  EXPECT_DOUBLE_EQ(-120, PredictedBleedDb({-20}, TCoupling(1, p), 0));  // no one else
}

// A held level follows a rise at once and falls at most its decay per frame:
// the tail a room leaves after a word.
TEST(HeldLevel, RisesAtOnceFallsAtTheDecay) {
  THeldLevel h(2.0);
  static const struct {
    double in, want;
  } kSteps[] = {{-60, -60}, {-20, -20}, {-80, -22}, {-80, -24}, {-23, -23}, {-10, -10}, {-11, -11}};
  for (const auto& s : kSteps) EXPECT_DOUBLE_EQ(s.want, h.Update(s.in)) << s.in;
}

}  // namespace
}  // namespace listen
