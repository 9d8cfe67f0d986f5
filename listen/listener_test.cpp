#include "listen/listener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "listen/test_signals.h"
#include "media/test_media_files.h"
#include "platform/error.h"

namespace listen {
namespace {

using test::TTurn;

// Person, start and length in seconds. Person 0 takes over at 7.5, the moment person 2 ends, so
// one change of speaker has no pause.
const std::vector<TTurn> kTurns = {{0, 0.5, 2.0}, {1, 3.0, 2.0}, {2, 5.5, 2.0}, {0, 7.5, 1.5}};

// The generated meeting as three mono WAV files and one three-channel WAV.
struct TFiles {
  std::vector<std::string> Mono;
  std::string Multi;
};

// A static local is built once, by whichever test asks first, so the tests do not depend on their
// order.
const TFiles& Files() {
  static const TFiles files = [] {
    const auto mics = test::Meeting(3, 9.5, kTurns, -12, -60, 21);
    TFiles f;
    for (std::size_t p = 0; p < mics.size(); ++p) {
      f.Mono.push_back(media_test::PathOf("mic" + std::to_string(p) + ".wav"));
      test::WriteWav(f.Mono.back(), {mics[p]});
    }
    f.Multi = media_test::PathOf("recorder.wav");
    test::WriteWav(f.Multi, mics);
    return f;
  }();
  return files;
}

// Listen multiplies frame indices by kFrameMs, so the division restores them; an end that was cut
// at the end of the sound rounds down to a whole frame.
std::vector<TSegment> Frames(const TPersonSpeech& person) {
  std::vector<TSegment> out;
  for (const auto& s : person.Spans) out.push_back({s.StartMs / kFrameMs, s.EndMs / kFrameMs});
  return out;
}

// Takes result p for person p of kTurns, so it suits only inputs given in that order.
void ExpectTurnsFound(const TListenResult& r) {
  // A failed ASSERT leaves just this function, but that is enough to keep the loop from indexing
  // missing persons.
  ASSERT_EQ(3u, r.Persons.size());
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(r.Persons[p].Name);
    const test::TCoverage c = test::Cover(Frames(r.Persons[p]), kTurns, p);
    EXPECT_GT(c.Hit, 0.85);
    EXPECT_LT(c.Extra, 30);
  }
}

TEST(Listen, OneFilePerPerson) {
  const auto& f = Files();
  const TListenResult r = Listen(
      {{"a", {f.Mono[0], -1}}, {"b", {f.Mono[1], -1}}, {"c", {f.Mono[2], -1}}}, TActivityParams());
  EXPECT_NEAR(9.5, r.Seconds, 0.01);
  EXPECT_EQ("a", r.Persons[0].Name);
  ExpectTurnsFound(r);
}

// The channels of one recorder file are the same sound as the separate files.
TEST(Listen, ChannelsOfOneFileAsTheSeparateFiles) {
  const auto& f = Files();
  const TListenResult mono = Listen(
      {{"a", {f.Mono[0], -1}}, {"b", {f.Mono[1], -1}}, {"c", {f.Mono[2], -1}}}, TActivityParams());
  // Persons in another order than the channels: the map decides, not the order.
  const TListenResult multi =
      Listen({{"c", {f.Multi, 2}}, {"a", {f.Multi, 0}}, {"b", {f.Multi, 1}}}, TActivityParams());
  EXPECT_EQ(Frames(mono.Persons[2]), Frames(multi.Persons[0]));
  EXPECT_EQ(Frames(mono.Persons[0]), Frames(multi.Persons[1]));
  EXPECT_EQ(Frames(mono.Persons[1]), Frames(multi.Persons[2]));
}

// Persons that share a file share its one decode; the persons of other files,
// and those past what one reader serves, get their own.
TEST(PlanSources, OneDecodePerFile) {
  struct TCase {
    const char* What;
    std::vector<TListenInput> Inputs;
    std::vector<TListenSource> Expected;
  };
  std::vector<TListenInput> many;
  for (int c = 0; c < 66; ++c) many.push_back({"p" + std::to_string(c), {"rec.wav", c % 4}});
  std::vector<std::size_t> first(64), rest = {64, 65};
  std::vector<int> first_channels(64);
  for (std::size_t i = 0; i < 64; ++i) first[i] = i, first_channels[i] = int(i % 4);
  const std::vector<TCase> cases = {
      {"a file per person",
       {{"a", {"a.wav", -1}}, {"b", {"b.flac", -1}}},
       {{"a.wav", {-1}, {0}}, {"b.flac", {-1}, {1}}}},
      {"a recorder file, persons not in channel order",
       {{"c", {"rec.wav", 2}}, {"a", {"rec.wav", 0}}, {"b", {"rec.wav", 1}}},
       {{"rec.wav", {2, 0, 1}, {0, 1, 2}}}},
      {"recorder files and a file between them",
       {{"a", {"one.wav", 0}},
        {"x", {"x.wav", -1}},
        {"b", {"two.wav", 0}},
        {"c", {"one.wav", 1}},
        {"d", {"two.wav", 1}}},
       {{"one.wav", {0, 1}, {0, 3}}, {"x.wav", {-1}, {1}}, {"two.wav", {0, 1}, {2, 4}}}},
      {"a file's mix beside one of its channels",
       {{"room", {"rec.wav", -1}}, {"a", {"rec.wav", 0}}},
       {{"rec.wav", {-1, 0}, {0, 1}}}},
      {"more persons than one reader serves",
       many,
       {{"rec.wav", first_channels, first}, {"rec.wav", {64 % 4, 65 % 4}, rest}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<TListenSource> got = PlanSources(c.Inputs);
    ASSERT_EQ(c.Expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.Expected[i].Path, got[i].Path);
      EXPECT_EQ(c.Expected[i].Channels, got[i].Channels);
      EXPECT_EQ(c.Expected[i].Persons, got[i].Persons);
    }
  }
}

// Other rates and codecs come resampled to the analysis rate; the turns stay.
TEST(Listen, ResampledAndCompressedFiles) {
  const auto& f = Files();
  const std::string flac = media_test::Make("mic1_48k.flac", "-i '" + f.Mono[1] + "' -ar 48000");
  const std::string mp3 =
      media_test::Make("mic2_44k.mp3", "-i '" + f.Mono[2] + "' -ar 44100 -b:a 128k");
  const TListenResult r =
      Listen({{"a", {f.Mono[0], -1}}, {"b", {flac, -1}}, {"c", {mp3, -1}}}, TActivityParams());
  // Resampling and lossy coding change the samples, so the turns are measured by coverage and not
  // by equality with the WAV run.
  ExpectTurnsFound(r);
}

TEST(Listen, AShortFileBesideALongOne) {
  const auto& f = Files();
  const auto mics = test::Meeting(3, 9.5, kTurns, -12, -60, 21);
  const std::string short_c = media_test::PathOf("short_c.wav");
  test::WriteWav(short_c, {test::TSignal(mics[2].begin(), mics[2].begin() + 16000 * 4)});
  const TListenResult r = Listen(
      {{"a", {f.Mono[0], -1}}, {"b", {f.Mono[1], -1}}, {"c", {short_c, -1}}}, TActivityParams());
  EXPECT_NEAR(9.5, r.Seconds, 0.01);
  EXPECT_TRUE(r.Persons[2].Spans.empty());  // c's turn came after the file's end
  EXPECT_GT(test::Cover(Frames(r.Persons[0]), kTurns, 0).Hit, 0.85);
  EXPECT_GT(test::Cover(Frames(r.Persons[1]), kTurns, 1).Hit, 0.85);
}

// Both ways to have no sound: samples that are all zero, and no samples. Neither sets the person's
// sound flag, which Listen looks at after reading all inputs to their end.
TEST(Listen, RefusesAFileWithNoSound) {
  const auto& f = Files();
  const std::string zeros = media_test::PathOf("zeros.wav");
  test::WriteWav(zeros, {test::TSignal(16000, 0.0f)});
  const std::string empty = media_test::PathOf("empty.wav");
  test::WriteWav(empty, {test::TSignal()});
  for (const std::string& silent : {zeros, empty}) {
    SCOPED_TRACE(silent);
    try {
      // The first input is good, so the message must name the second. Channel -1 adds no channel
      // number to it.
      Listen({{"a", {f.Mono[0], -1}}, {"b", {silent, -1}}}, TActivityParams());
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_EQ(silent + ": has no sound", std::string(e.what()));
    }
  }
}

// Listen reports once 500 frames have gathered, that is after five blocks of one second, so this
// file of 9.5 s is long enough for a call at 5 s.
TEST(Listen, TellsHowFarItIs) {
  const auto& f = Files();
  std::vector<double> done;
  Listen({{"a", {f.Mono[0], -1}}}, TActivityParams(), [&](double d, double total) {
    done.push_back(d);
    EXPECT_NEAR(9.5, total, 0.01);
  });
  ASSERT_FALSE(done.empty());
  for (std::size_t i = 1; i < done.size(); ++i) EXPECT_GT(done[i], done[i - 1]);
  // Progress counts samples read, not whole frames, so it cannot pass the file's length.
  EXPECT_LE(done.back(), 9.5);
}

// Files of recorders that started apart, placed on the first microphone's
// time line: b's started 1 s late (its first second is missing), c's half a
// second early (silence first); placed, the meeting's turns are found.
TEST(Listen, PlacesFilesOnTheFirstMicrophonesTimeLine) {
  const auto& f = Files();
  const auto mics = test::Meeting(3, 9.5, kTurns, -12, -60, 21);
  const std::string late = media_test::PathOf("mic1-late.wav");
  test::WriteWav(late, {test::TSignal(mics[1].begin() + kAnalysisRate, mics[1].end())});
  test::TSignal early_c(kAnalysisRate / 2, 0.0f);
  early_c.insert(early_c.end(), mics[2].begin(), mics[2].end());
  const std::string early = media_test::PathOf("mic2-early.wav");
  test::WriteWav(early, {early_c});
  const std::vector<TListenInput> inputs = {
      {"a", {f.Mono[0], -1}}, {"b", {late, -1}}, {"c", {early, -1}}};
  const TListenResult placed =
      Listen(inputs, TActivityParams(), nullptr, {{0, 0}, {1000, 0}, {-500, 0}});
  EXPECT_NEAR(9.5, placed.Seconds, 0.01);
  ExpectTurnsFound(placed);
  // As they are, b's sound comes a second early and c's half a second late.
  const TListenResult as_is = Listen(inputs, TActivityParams());
  EXPECT_LT(test::Cover(Frames(as_is.Persons[2]), kTurns, 2).Hit, 0.85);
}

// Two persons may not hear the same sound: the same file (by any name) and
// channel, or the whole of it twice; a file's channels and its mix may be.
TEST(CheckDistinctInputs, RefusesTheSameSoundTwice) {
  const auto& f = Files();
  const std::string link = media_test::PathOf("mic0-link.wav");
  ::unlink(link.c_str());
  ASSERT_EQ(0, ::symlink(f.Mono[0].c_str(), link.c_str()));
  struct TCase {
    const char* What;
    std::vector<TListenInput> Inputs;
    std::string Error;  // "": accepted
  };
  const std::vector<TCase> cases = {
      {"separate files", {{"a", {f.Mono[0], -1}}, {"b", {f.Mono[1], -1}}}, ""},
      {"a recorder's channels", {{"a", {f.Multi, 0}}, {"b", {f.Multi, 1}}}, ""},
      {"a file's mix beside a channel", {{"a", {f.Multi, -1}}, {"b", {f.Multi, 0}}}, ""},
      {"missing files", {{"a", {"no/a.wav", -1}}, {"b", {"no/b.wav", -1}}}, ""},
      {"one file twice",
       {{"a", {f.Mono[0], -1}}, {"b", {f.Mono[0], -1}}},
       "persons a and b both take the whole of " + f.Mono[0]},
      {"one channel twice",
       {{"a", {f.Multi, 1}}, {"x", {f.Mono[1], -1}}, {"b", {f.Multi, 1}}},
       "persons a and b both take " + f.Multi + " channel 2"},
      {"a file and a link to it",
       {{"a", {f.Mono[0], -1}}, {"b", {link, -1}}},
       "persons a and b both take the whole of " + link},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string error;
    try {
      CheckDistinctInputs(c.Inputs);
    } catch (const TError& e) {
      error = e.what();
    }
    EXPECT_EQ(c.Error, error);
  }
}

// A cut file is read up to its cut, with one warning that says where.
TEST(Listen, WarnsOfACutFile) {
  const auto& f = Files();
  const std::string cut = media_test::Truncated(f.Mono[1], "mic1-cut.wav", 0.5);
  const TListenResult r = Listen({{"a", {f.Mono[0], -1}}, {"b", {cut, -1}}}, TActivityParams());
  ASSERT_EQ(1u, r.Warnings.size());
  EXPECT_EQ(cut + ": the sound breaks off at 4.7 s (the file says 9.5 s)", r.Warnings[0]);
  EXPECT_TRUE(Listen({{"a", {f.Mono[0], -1}}}, TActivityParams()).Warnings.empty());
}

}  // namespace
}  // namespace listen
