#include "listen/speech_activity.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "listen/test_signals.h"

namespace listen {
namespace {

using test::TTurn;

TEST(ClassifyLevels, GateAndBleedBothDecide) {
  const TActivityParams p;  // start 15 dB over the floor and 5 over the bleed; go on at 10 and 2
  static const struct {
    double above_floor, above_bleed, attenuation;
    TFrameClass want;
  } kCases[] = {
      {30, 10, 12, TFrameClass::Strong},  // far above both
      {30, 3, 12, TFrameClass::Weak},     // just above the bleed: goes on, cannot start
      {30, 1, 12, TFrameClass::Quiet},    // near the bleed: someone else's sound
      {12, 20, 12, TFrameClass::Weak},    // 12 dB over the floor
      {3, 20, 12, TFrameClass::Quiet},    // near the floor
      // A bleed of little attenuation (a near seat) lowers the margins to it
      // and half of it: the speaker stands only that far above the bleed.
      {30, 3.5, 3, TFrameClass::Strong},
      {30, 1.6, 3, TFrameClass::Weak},
      {30, 1.4, 3, TFrameClass::Quiet},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.above_floor << " " << c.above_bleed << " " << c.attenuation);
    EXPECT_EQ(c.want, ClassifyLevels(c.above_floor, c.above_bleed, c.attenuation, p));
  }
}

// Levels frame by frame (dB), after a window of the first, and which frames
// are the room's tail, with a peak over 10 frames, a fall of 4 dB over 4 and
// a depth of 20 dB.
TEST(TailTest, TellsTheRoomsDecayFromAVoicesSoftSounds) {
  static const struct {
    const char* what;
    std::vector<double> levels;
    std::vector<bool> tail;
  } kCases[] = {
      {"a steady level", {-30, -30, -30, -30, -30, -30, -30}, {0, 0, 0, 0, 0, 0, 0}},
      // 3 dB a frame from -20: the first 20 dB of the fall are near the peak.
      {"a room's decay",
       {-20, -20, -23, -26, -29, -32, -35, -38, -41, -44, -47},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
      // A soft sound 25 dB under the peak that holds its level: only the
      // frames still falling into it are a tail.
      {"a soft steady sound",
       {-20, -20, -45, -45, -45, -45, -45, -45, -45},
       {0, 0, 1, 1, 1, 1, 0, 0, 0}},
      {"a fall that comes back up",
       {-20, -20, -30, -40, -45, -43, -38, -30},
       {0, 0, 0, 0, 1, 1, 0, 0}},
      // 20 dB under a peak that has left the window is no tail.
      {"an old peak",
       {-20, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -46, -50},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TTailTest test(10, 4, 20, 4);
    for (int i = 0; i < 10; ++i) test.Push(c.levels[0]);  // a window of the first level
    std::vector<bool> got;
    for (double level : c.levels) got.push_back(test.Push(level));
    EXPECT_EQ(c.tail, got);
  }
  TTailTest off(10, 4, 0, 4);
  for (double level : {-20.0, -30.0, -40.0, -50.0, -60.0}) EXPECT_FALSE(off.Push(level));
}

// A voice followed by its own room's tail on its microphone (10 dB under
// the direct sound, RT60 0.4 s; the bleed through the room at -8 dB): the
// turns end about 50 ms after their voices, not at the end of the tail.
TEST(SpeechActivity, TurnEndsWithTheVoiceNotItsRoom) {
  const std::vector<TTurn> turns = {{0, 0.5, 2.5},  {1, 4.0, 2.5},  {2, 7.5, 2.5},
                                    {0, 11.0, 2.0}, {1, 14.0, 2.0}, {2, 17.0, 2.0}};
  test::TRoom room;
  room.Rt60S = 0.4;
  room.OwnTail = true;
  auto mics = test::Meeting(3, 20.0, turns, -12, -60, 41, room);
  for (auto& m : mics) m.resize(20 * 16000);
  const auto found = test::Detect(mics);
  double late_s = 0;
  for (const TTurn& turn : turns) {
    SCOPED_TRACE(testing::Message() << "person " << turn.Person << " at " << turn.Start << " s");
    const double end_s = turn.Start + turn.Seconds;
    double found_end_s = -1;
    for (const TSegment& s : found[turn.Person])
      if (s.Start * 0.01 < end_s && s.End * 0.01 > turn.Start) found_end_s = s.End * 0.01;
    ASSERT_GE(found_end_s, 0);
    EXPECT_LT(found_end_s, end_s + 0.15);
    EXPECT_GT(found_end_s, end_s - 0.1);
    late_s += (found_end_s - end_s) / double(turns.size());
  }
  // Without the tail test the turns end 70 to 250 ms late, 150 ms on average.
  EXPECT_LT(late_s, 0.08);
  for (std::size_t p = 0; p < 3; ++p) EXPECT_GT(test::Cover(found[p], turns, p).Hit, 0.85);
}

// The same speech from a loud person and from one 12 dB quieter: eight words
// of 0.25 s with pauses of 0.12 s (under the shortest gap), each heard by
// the other's microphone at -12 dB. The quiet voice's words rise and fall
// through the start and keep tests sooner, so its pauses would measure
// longer and split its speech; it is one turn, as the loud voice's is.
TEST(SpeechActivity, QuietVoiceIsFoundWhole) {
  std::vector<test::TSignal> mics = {test::Noise(11.0, -50, 1), test::Noise(11.0, -50, 2)};
  std::vector<TTurn> turns;
  for (std::size_t p = 0; p < 2; ++p) {
    double t = 1.0 + 5.0 * double(p);
    turns.push_back({p, t, 0});
    for (uint32_t w = 0; w < 8; ++w) {
      const test::TSignal word =
          test::Voice(0.25, 120.0 + 60.0 * double(p), -20 - 12.0 * double(p), 10 * uint32_t(p) + w);
      test::MixInto(mics[p], word, t);
      test::MixInto(mics[1 - p], word, t, -12, 3);
      t += 0.25 + 0.12;
    }
    turns.back().Seconds = t - 0.12 - turns.back().Start;
  }
  const auto found = test::Detect(mics);
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(testing::Message() << "person " << p);
    EXPECT_EQ(1u, found[p].size());
    EXPECT_GT(test::Cover(found[p], turns, p).Hit, 0.84);
  }
}

// Three persons take turns; each microphone hears the others at bleed_db.
// Only the one who speaks gets the speech, whatever the bleed.
TEST(SpeechActivity, CrosstalkGoesToTheSpeakerOnly) {
  const std::vector<TTurn> turns = {{0, 1.0, 2.5}, {1, 4.0, 2.5}, {2, 7.0, 2.5}, {0, 10.0, 2.0}};
  for (double bleed : {-6.0, -12.0, -20.0}) {
    SCOPED_TRACE(testing::Message() << "bleed " << bleed << " dB");
    const auto found = test::Detect(test::Meeting(3, 13.0, turns, bleed, -60, 7));
    for (std::size_t p = 0; p < 3; ++p) {
      SCOPED_TRACE(testing::Message() << "person " << p);
      const test::TCoverage c = test::Cover(found[p], turns, p);
      EXPECT_GT(c.Hit, 0.85);
      EXPECT_LT(c.Extra, 30);  // frames: the ends of turns, no one else's speech
    }
  }
}

TEST(SpeechActivity, TwoAtOnceBothSpeak) {
  // Alone first (the couplings are learned), then both together for 3 s.
  const std::vector<TTurn> turns = {{0, 0.5, 3.0}, {1, 4.0, 3.0}, {0, 8.0, 3.0}, {1, 8.0, 3.0}};
  for (double bleed : {-6.0, -12.0, -20.0}) {
    SCOPED_TRACE(testing::Message() << "bleed " << bleed << " dB");
    const auto found = test::Detect(test::Meeting(2, 11.5, turns, bleed, -60, 11));
    for (std::size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(testing::Message() << "person " << p);
      EXPECT_GT(test::Cover(found[p], turns, p).Hit, 0.8);
    }
  }
}

// The rooms that a level alone gets wrong. Three persons take turns, each
// alone, so that the couplings are learned, then the case's test.
TEST(SpeechActivity, RoomsThatLevelsAloneGetWrong) {
  const std::vector<TTurn> turns = {{0, 0.5, 2.5}, {1, 3.5, 2.5},  {2, 6.5, 2.5},
                                    {0, 9.5, 2.0}, {1, 12.0, 2.0}, {2, 14.5, 2.0}};
  static const struct {
    const char* what;
    test::TRoom room;
    double hum_db;  // 0: none; else mains hum on microphone 0, dBFS
  } kCases[] = {
      // Microphone 1 10 dB hot: its bleed of 0 and 2 is as loud as their own
      // voices on their microphones; it must not become 1's speech, and the
      // quiet microphone 2's person is still found.
      {"a hot microphone", {{0, 10, -10}, {}, 0, -8}, 0},
      // The bleed through a room: a tail after each speaker stops, louder
      // than the direct bleed, is not the listener's speech.
      {"a reverberant bleed", {{}, {}, 0.4, -8}, 0},
      // A hum 25 dB above the room's floor on microphone 0: its person's
      // speech over it is still found.
      {"a hum on one microphone", {}, -35},
      // Person 1 12 dB quieter at the source, on every microphone.
      {"a quiet person", {{}, {0, -12, 0}, 0, -8}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto mics = test::Meeting(3, 17.0, turns, -12, -60, 21, c.room);
    for (auto& m : mics) m.resize(17 * 16000);
    if (c.hum_db != 0) test::MixInto(mics[0], test::Hum(17.0, 50, c.hum_db), 0);
    const auto found = test::Detect(mics);
    for (std::size_t p = 0; p < 3; ++p) {
      SCOPED_TRACE(testing::Message() << "person " << p);
      const test::TCoverage cover = test::Cover(found[p], turns, p);
      EXPECT_GT(cover.Hit, 0.85);
      EXPECT_LT(cover.Extra, 40);  // frames: the ends of turns, no one else's speech
    }
  }
}

TEST(SpeechActivity, NoSpeechNoTurns) {
  static const struct {
    const char* what;
    double noise_db;
    double click_db;      // 0: none
    double hiss_db;       // 0: none
    double cough_db = 0;  // 0: none
  } kCases[] = {
      {"digital silence", -200, 0, 0},
      {"room noise", -50, 0, 0},
      {"loud room noise", -30, 0, 0},
      {"keyboard clicks", -60, -10, 0},
      // A hiss: no pitch, so the voicing tells.
      {"paper rustling", -60, 0, -20},
      // As dark as a voice, but with no pitch: the voicing tells.
      {"coughs", -60, 0, 0, -15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<test::TSignal> mics;
    for (uint32_t p = 0; p < 2; ++p) {
      test::TSignal m =
          c.noise_db < -150 ? test::TSignal(16000 * 8, 0.0f) : test::Noise(8.0, c.noise_db, 3 + p);
      if (c.click_db != 0) test::MixInto(m, test::Clicks(8.0, 6, c.click_db, 9 + p), 0);
      if (c.hiss_db != 0) {
        test::MixInto(m, test::Noise(0.6, c.hiss_db, 17 + p), 2.0 + p);
        test::MixInto(m, test::Noise(1.0, c.hiss_db - 10, 19 + p), 5.0 - p);
      }
      if (c.cough_db != 0)
        test::MixInto(m, test::Coughs(1.2 + p, c.cough_db - 12.0 * p, 23 + p), 2.0 + 3 * p);
      mics.push_back(m);
    }
    const auto found = test::Detect(mics);
    for (const auto& person : found) EXPECT_TRUE(person.empty()) << person.size() << " turns";
  }
}

// A microphone whose file ends early is silent from there on; the other's
// speech after that is still found, and the short one gets nothing more.
TEST(SpeechActivity, ShortMicrophoneBesideALongOne) {
  const std::vector<TTurn> turns = {{0, 0.5, 2.0}, {1, 3.0, 2.0}, {1, 7.0, 2.0}};
  auto mics = test::Meeting(2, 10.0, turns, -12, -60, 5);
  mics[0].resize(16000 * 6);
  const auto found = test::Detect(mics);
  EXPECT_GT(test::Cover(found[0], turns, 0).Hit, 0.85);
  EXPECT_GT(test::Cover(found[1], turns, 1).Hit, 0.85);
  for (const TSegment& s : found[0]) EXPECT_LE(s.End, 600);
}

// Microphones whose files begin later on the time line: digital silence,
// then the room. The first frames of the room hold part of the silence; a
// floor taken from them would let the room pass the gate for a window, and
// the late microphone would claim the others' speech (and teach the
// couplings that it speaks). Speech under the first frames is a case too.
TEST(SpeechActivity, LateStartingMicrophoneClaimsNothing) {
  const std::vector<TTurn> turns = {{0, 1.0, 2.5}, {1, 4.5, 2.0}, {0, 7.5, 2.5}, {2, 11.0, 2.0}};
  static const struct {
    const char* what;
    double begins_s;  // microphone 2's first sample on the time line, within a frame
  } kCases[] = {
      {"begins in a pause", 0.7093},
      {"begins in the others' speech", 1.6093},
      {"begins a second before its person speaks", 10.0093},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto mics = test::Meeting(3, 14.0, turns, -12, -50, 31);
    std::fill(mics[2].begin(), mics[2].begin() + std::ptrdiff_t(c.begins_s * 16000), 0.0f);
    const auto found = test::Detect(mics);
    for (std::size_t p = 0; p < 3; ++p) {
      SCOPED_TRACE(testing::Message() << "person " << p);
      const test::TCoverage cover = test::Cover(found[p], turns, p);
      EXPECT_GT(cover.Hit, 0.85);
      EXPECT_LT(cover.Extra, 30);
    }
  }
}

}  // namespace
}  // namespace listen
