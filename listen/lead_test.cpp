#include "listen/lead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "listen/test_signals.h"

namespace listen {
namespace {

// The window of s that ends at its sample end.
const float* Ending(const test::TSignal& s, std::size_t end) { return s.data() + end - 512; }

// A voice is nearly periodic: its correlation peaks again a pitch period
// from the delay, so the question the detector asks is how high the
// correlation stands at the delay the pair was learned to have, against the
// mirrored delay (the other microphone's person).
TEST(LeadAnalysis, TellsWhichMicrophoneADelayedCopyCameFrom) {
  static const struct {
    const char* what;
    double delay_ms;  // b hears the sound this much after a (negative: before)
    double gain_db;   // of the copy
    double noise_db;  // each microphone's own noise
    bool voice;       // else a noise burst (a consonant, a cough)
  } kCases[] = {
      {"a voice, b 4 ms behind", 4, -12, -70, true},
      {"a voice, b 6 ms ahead", -6, -12, -70, true},
      {"a voice, b 2.5 ms behind and louder", 2.5, 6, -70, true},
      {"a voice, b 8 ms behind, noise 20 dB under the copy", 8, -12, -52, true},
      {"a noise burst, b 3 ms behind", 3, -12, -70, false},
  };
  TLeadAnalysis lead;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const test::TSignal sound = c.voice ? test::Voice(1.0, 140, -20, 3) : test::Noise(1.0, -20, 3);
    test::TSignal a = test::Noise(1.2, c.noise_db, 5), b = test::Noise(1.2, c.noise_db, 7);
    const double a_late_ms = c.delay_ms < 0 ? -c.delay_ms : 0;
    test::MixInto(a, sound, 0.1, 0, a_late_ms);
    test::MixInto(b, sound, 0.1, c.gain_db, a_late_ms + c.delay_ms);
    const int want = int(std::lround(c.delay_ms * 16));
    double at = 0, mirrored = 0, best = 0;
    for (std::size_t end = 3000; end <= 17000; end += 500) {
      lead.Correlate(Ending(a, end), Ending(b, end));
      at += lead.At(want);
      mirrored += std::abs(lead.At(-want));
      best = std::max(best, lead.At(want));
    }
    EXPECT_GT(at, 3 * mirrored);
    EXPECT_GT(best, 0.3);
    if (!c.voice) {
      lead.Correlate(Ending(a, 9000), Ending(b, 9000));
      EXPECT_EQ(want, lead.PeakLag(-lead.MaxLag(), lead.MaxLag()));
    }
  }
}

// Two voices at once, each nearer its own microphone: each leaves a peak
// at its own delay, even the one 12 dB under the other.
TEST(LeadAnalysis, AQuietVoiceUnderALoudOneKeepsItsPeak) {
  const test::TSignal loud = test::Voice(1.0, 120, -20, 11), quiet = test::Voice(1.0, 210, -32, 13);
  test::TSignal a = test::Noise(1.2, -70, 5), b = test::Noise(1.2, -70, 7);
  test::MixInto(a, loud, 0.1);           // a's person, loud
  test::MixInto(b, loud, 0.1, -12, 4);   // its bleed on b, 4 ms later
  test::MixInto(b, quiet, 0.1);          // b's person, quiet
  test::MixInto(a, quiet, 0.1, -12, 4);  // its bleed on a
  TLeadAnalysis lead;
  double quiet_at = 0, elsewhere = 0;
  for (std::size_t end = 3000; end <= 17000; end += 500) {
    lead.Correlate(Ending(a, end), Ending(b, end));
    quiet_at += lead.At(-64);  // b's sound, heard by a 4 ms later
    elsewhere += std::abs(lead.At(-20)) + std::abs(lead.At(20));
  }
  EXPECT_GT(quiet_at, 3 * elsewhere / 2);
  EXPECT_GT(quiet_at / 29, 0.05);
}

TEST(LeadAnalysis, UnrelatedSoundsHaveNoPeak) {
  const test::TSignal a = test::Noise(0.5, -30, 1), b = test::Noise(0.5, -30, 2);
  TLeadAnalysis lead;
  lead.Correlate(Ending(a, 4000), Ending(b, 4000));
  double height = 0;
  lead.PeakLag(-lead.MaxLag(), lead.MaxLag(), &height);
  EXPECT_LT(height, 0.25);
}

}  // namespace
}  // namespace listen
