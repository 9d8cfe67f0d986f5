/*
 * Runs generated voices, noise and clicks through the pitch detector and checks what share of
 * frames reaches a confidence of 0.8.
 */
#include "listen/voicing.h"

#include <gtest/gtest.h>

#include "listen/test_signals.h"

namespace listen {
namespace {

// The share of frames called voiced, over the frames of a sound.
double VoicedShare(const test::TSignal& s, double confidence) {
  TVoicing v(160, 16000);
  int voiced = 0, frames = 0;
  for (std::size_t at = 0; at + 160 <= s.size(); at += 160) {
    v.Push(s.data() + at);
    // The detector's 32 ms window is 256 samples at half rate and each push adds 80, so the four
    // pushes passed over here displace its initial zeros.
    if (at < 640) continue;  // the window fills
    ++frames;
    voiced += v.Confidence() >= confidence;
  }
  // A sound under 800 samples has no frame judged and gives 0.
  return frames ? double(voiced) / frames : 0;
}

TEST(Voicing, TellsAVoiceFromNoise) {
  static const struct {
    const char* what;
    test::TSignal sound;
    bool voiced;
  } kCases[] = {
      {"a low voice", test::Voice(2.0, 110, -20, 1), true},
      {"a high voice", test::Voice(2.0, 240, -30, 2), true},
      {"white noise", test::Noise(2.0, -20, 3), false},
      {"clicks", test::Clicks(2.0, 8, -15, 4), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const double share = VoicedShare(c.sound, 0.8);
    if (c.voiced)
      EXPECT_GT(share, 0.5);
    else
      EXPECT_LT(share, 0.05);
  }
}

}  // namespace
}  // namespace listen
