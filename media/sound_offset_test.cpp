#include "media/sound_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using media::FindSoundOffset;
using media::kAlignRate;
using media::kClearMatch;

// Speech-like sound: bursts of low-passed noise a syllable long, with gaps
// and levels that vary as a conversation's do.
std::vector<float> Bursts(double seconds, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<float> s(static_cast<std::size_t>(seconds * kAlignRate), 0.0f);
  std::size_t at = 0;
  double low = 0;
  while (at < s.size()) {
    const std::size_t length = static_cast<std::size_t>((0.08 + 0.25 * unit(random)) * kAlignRate);
    const double level = 0.1 * std::pow(10.0, -unit(random) * 0.5);
    for (std::size_t i = 0; i < length && at + i < s.size(); ++i) {
      low = 0.7 * low + 0.3 * noise(random);
      s[at + i] = static_cast<float>(level * low * std::sin(M_PI * i / length));
    }
    at += length + static_cast<std::size_t>((0.03 + 0.5 * unit(random)) * kAlignRate);
  }
  return s;
}

// The room's copy of the sound: a direct path and echoes that fade over
// 0.3 s.
std::vector<float> Reverberant(const std::vector<float>& dry, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> wet(dry.begin(), dry.end());
  for (int k = 0; k < 150; ++k) {
    const double delay = 0.002 + 0.3 * unit(random);
    const long d = static_cast<long>(delay * kAlignRate);
    const double weight = (unit(random) < 0.5 ? -0.6 : 0.6) * std::exp(-delay / 0.07);
    for (long t = d; t < static_cast<long>(dry.size()); ++t) wet[t] += weight * dry[t - d];
  }
  return std::vector<float>(wet.begin(), wet.end());
}

// What a camera that started offset_ms after the reference hears of the
// room's sound: it at gain, and the camera's own noise.
std::vector<float> Camera(const std::vector<float>& room, double seconds, double offset_ms,
                          double gain, double noise_level, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  const long shift = std::lround(offset_ms * kAlignRate / 1000.0);
  std::vector<float> cam(static_cast<std::size_t>(seconds * kAlignRate));
  for (long t = 0; t < static_cast<long>(cam.size()); ++t) {
    const long r = t + shift;
    const double x = r >= 0 && r < static_cast<long>(room.size()) ? room[r] : 0.0;
    cam[t] = static_cast<float>(gain * x + noise_level * noise(random));
  }
  return cam;
}

TEST(SoundOffset, FindsWhereTheCameraStarted) {
  static const struct {
    double offset_ms;
    double gain;
    double noise;  // the camera's noise, against the reference's peaks of 0.1
    bool reverberant;
  } kCases[] = {
      {1300, 1.0, 0.0, false},      {-700, 0.3, 0.003, false}, {2480.5, 0.5, 0.01, true},
      {-3210, 0.2, 0.004, true},    {500, 2.0, 0.03, true},    {4999, 0.7, 0.01, true},
      {-1999.875, 0.5, 0.05, true},  // noise as loud as the sound
  };
  const std::vector<float> ref = Bursts(40, 1);
  const std::vector<float> room = Reverberant(ref, 2);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset_ms);
    const std::vector<float> cam =
        Camera(c.reverberant ? room : ref, 30, c.offset_ms, c.gain, c.noise, 3);
    const media::TSoundOffset found = FindSoundOffset(ref, cam, 30000);
    // The waveforms place it to the sample (an eighth of a millisecond).
    EXPECT_NEAR(c.offset_ms, found.OffsetMs, 0.25);
    EXPECT_GT(found.Confidence, kClearMatch);
  }
}

// The search stays within its range: a camera 8 s late is not found when
// only 5 s are searched, and is when 10 s are, or two minutes (where the
// envelopes are made coarser to keep each FFT small).
TEST(SoundOffset, SearchesOnlyTheRangeAskedFor) {
  const std::vector<float> ref = Bursts(40, 3);
  const std::vector<float> cam = Camera(Reverberant(ref, 4), 30, 8000, 0.5, 0.005, 5);
  EXPECT_NEAR(8000, FindSoundOffset(ref, cam, 10000).OffsetMs, 0.25);
  EXPECT_NEAR(8000, FindSoundOffset(ref, cam, 120000).OffsetMs, 0.25);
  const media::TSoundOffset narrow = FindSoundOffset(ref, cam, 5000);
  EXPECT_LE(std::fabs(narrow.OffsetMs), 5000);
  EXPECT_LT(narrow.Confidence, kClearMatch);
}

// A window searched near where it was expected: found within the range
// around the centre, and not found where the range around the centre leaves
// it out (the answer then stays within that range).
TEST(SoundOffset, SearchesNearACentre) {
  static const struct {
    double centre_ms;
    double half_range_ms;
    bool found;
  } kCases[] = {
      {6200, 1000, true}, {6800, 1000, true},   {6500, 300, true},
      {0, 8000, true},    {-4000, 1000, false}, {9000, 1000, false},
  };
  const std::vector<float> ref = Bursts(40, 9);
  const std::vector<float> cam = Camera(Reverberant(ref, 10), 20, 6500.5, 0.5, 0.005, 11);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.centre_ms);
    const media::TSoundOffset got =
        media::FindSoundOffsetNear(ref, cam, c.centre_ms, c.half_range_ms);
    if (c.found) {
      EXPECT_NEAR(6500.5, got.OffsetMs, 0.25);
      EXPECT_GT(got.Confidence, kClearMatch);
    } else {
      EXPECT_LE(std::fabs(got.OffsetMs - c.centre_ms), c.half_range_ms);
      EXPECT_LT(got.Confidence, kClearMatch);
    }
  }
}

TEST(SoundOffset, SaysWhenNothingMatches) {
  const std::vector<float> ref = Bursts(40, 5);
  const std::vector<float> other = Camera(Reverberant(Bursts(40, 6), 7), 30, 1000, 0.5, 0.005, 8);
  EXPECT_LT(FindSoundOffset(ref, other, 30000).Confidence, kClearMatch);
  const std::vector<float> silence(30 * kAlignRate, 0.0f);
  EXPECT_EQ(0, FindSoundOffset(ref, silence, 30000).Confidence);
  EXPECT_EQ(0, FindSoundOffset(ref, {}, 30000).Confidence);
}

}  // namespace
