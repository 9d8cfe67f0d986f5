/*
 * Runs the RTTM reader and its recogniser on fixtures and on small texts written for the test, and
 * compares the events as lines of text. Describe puts time, type and parameters on one line, so a
 * single list shows order, merging and lettering together. RTTM gives seconds, while the expected
 * times are milliseconds. Bad input is checked twice over: for the line number in the message and
 * for a document left empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/test_support.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(AV_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

// One line per event in document order, such as "500 Start speaking Person=A Speaker=alice". The
// name is looked up through the event's index into EventTypes, so a wrong index shows as a wrong
// name.
std::vector<std::string> Describe(const TImpExp& doc) {
  std::vector<std::string> out;
  for (const ee::TEvent* e : doc.Events) {
    std::string line = std::to_string(e->Time) + " " + doc.EventTypes[e->Type].Name;
    for (const auto& p : e->Parameters) line += " " + p.Name + "=" + p.Value;
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(RttmReader, SegmentsBecomeSpeakingEvents) {
  TImpExp doc;
  ReadRttm(doc, Fixture("meeting.rttm"));
  // alice's two overlapping segments merge; bob's overlap with her stays;
  // carol's empty segment gives no speech but takes her letter.
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "500 Start speaking Person=A Speaker=alice",
                               "2500 Start speaking Person=B Speaker=bob",
                               "3000 Stop speaking Person=A Speaker=alice",
                               "3500 Stop speaking Person=B Speaker=bob",
                               "4001 Start speaking Person=A Speaker=alice",
                               "4501 Stop speaking Person=A Speaker=alice",
                               "6000 Start speaking Person=D Speaker=dave",
                               "7000 Stop speaking Person=D Speaker=dave",
                           }));
  // The reader adds both types once, start before stop, whatever the number of segments; in an
  // empty document they get indexes 0 and 1.
  ASSERT_EQ(doc.EventTypes.size(), 2u);
  EXPECT_EQ(doc.EventTypes[0].Name, "Start speaking");
  EXPECT_EQ(doc.EventTypes[1].Name, "Stop speaking");
}

TEST(RttmReader, HandOverAtOneTimeStopsFirst) {
  TImpExp doc;
  // Two changes fall at 1000 ms, and the reader's sort places the stop of x ahead of the start of
  // y.
  ReadRttm(doc, Fixture("crlf.rttm"));
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "0 Start speaking Person=A Speaker=x",
                               "1000 Stop speaking Person=A Speaker=x",
                               "1000 Start speaking Person=B Speaker=y",
                               "2000 Stop speaking Person=B Speaker=y",
                           }));
}

TEST(RttmReader, ByteOrderMarkBeforeTheFirstLine) {
  TImpExp doc;
  // With the mark left in place the first field would not equal SPEAKER, and the line would be
  // passed over without an error, giving no events.
  ReadRttm(doc, WriteInBuild("bom.rttm", "\xEF\xBB\xBFSPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n"));
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{"0 Start speaking Person=A Speaker=s",
                                                     "1000 Stop speaking Person=A Speaker=s"}));
}

TEST(RttmReader, TouchingSegmentsOfOneSpeakerAreOneStretch) {
  TImpExp doc;
  // Sorted by start the segments are 0-2000, 2000-3000 and 2500-2700 ms. The second starts exactly
  // where the first ends and extends it to 3000; the third lies inside, and taking the larger end
  // keeps 3000.
  ReadRttm(doc, WriteInBuild("touching.rttm",
                             "SPEAKER m 1 2 1 <NA> <NA> s <NA> <NA>\n"
                             "SPEAKER m 1 0 2 <NA> <NA> s <NA> <NA>\n"
                             "SPEAKER m 1 2.5 0.2 <NA> <NA> s <NA> <NA>\n"));
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{"0 Start speaking Person=A Speaker=s",
                                                     "3000 Stop speaking Person=A Speaker=s"}));
}

TEST(RttmReader, PersonsPastZGoOnWithTwoLetters) {
  std::string text;
  // Each speaker talks for one second right after the one before, so speaker i starts at event 2i
  // and stops at event 2i + 1.
  for (int i = 0; i < 28; ++i)
    text += "SPEAKER m 1 " + std::to_string(i) + " 1 <NA> <NA> spk" + std::to_string(i) +
            " <NA> <NA>\n";
  TImpExp doc;
  ReadRttm(doc, WriteInBuild("many.rttm", text));
  ASSERT_EQ(doc.Events.size(), 56u);
  EXPECT_EQ(doc.Events[0]->Parameters[0].Value, "A");
  // Event 55 is the stop of speaker 27; speaker 26 before it is AA.
  EXPECT_EQ(doc.Events.back()->Parameters[0].Value, "AB");
  // 51 = 2 * 25 + 1, the stop of speaker 25, the last with a single letter.
  EXPECT_EQ(doc.Events[51]->Parameters[0].Value, "Z");
}

TEST(RttmReader, MalformedSpeakerLinesEndTheRead) {
  // The lower-case line also counts as a SPEAKER record, so its missing name is an error and not a
  // reason to skip it. 3000000 s is 3000000000 ms, more than a 32-bit time holds (2147483647).
  static const char* const kLines[] = {
      "SPEAKER m 1 abc 1 <NA> <NA> s <NA> <NA>",
      "SPEAKER m 1 1 -1 <NA> <NA> s <NA> <NA>",
      "SPEAKER m 1 -1 1 <NA> <NA> s <NA> <NA>",
      "SPEAKER m 1 1.5.2 1 <NA> <NA> s <NA> <NA>",
      "SPEAKER m 1 1 1 <NA> <NA>",
      "speaker m 1 1 1 <NA> <NA>",
      "SPEAKER m 1 3000000 1 <NA> <NA> s <NA> <NA>",
  };
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    TImpExp doc;
    // The line number counts every line: comments, other records, blank ones.
    const std::string path = WriteInBuild(
        "malformed.rttm", std::string("# header\r\nSPKR-INFO m 1 <NA> <NA> <NA> unknown s\r\n\r\n"
                                      "SPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\r\n") +
                              line + "\r\nSPEAKER m 1 0 x\r\n");
    try {
      ReadRttm(doc, path);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Malformed RTTM line! (line 5)");
    }
    // Nothing of a bad file reaches the document.
    EXPECT_TRUE(doc.Events.empty());
    // Event types are added only after the last line has been checked, so they stay away as well.
    EXPECT_TRUE(doc.EventTypes.empty());
  }
}

// For ASCII only: each character becomes its byte and a zero byte, in the order that the
// byte-order mark at the front announces.
std::string Utf16(const std::string& ascii, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    // The braces make a string of these two characters; with parentheses the first would be taken
    // as a count.
    out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST(RttmReader, Utf16WithByteOrderMarkIsDecoded) {
  const std::string text =
      "SPKR-INFO m 1 <NA> <NA> <NA> unknown s <NA> <NA>\n"
      "SPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    std::string utf16 = Utf16(text, little);
    // U+00EB (e with diaeresis) and U+1F600, a pair of surrogates, in the name.
    const std::string name = little ? std::string("s\0\xEB\0\x3D\xD8\x00\xDE", 8)
                                    : std::string("\0s\0\xEB\xD8\x3D\xDE\x00", 8);
    // The text after the name is 11 characters, 22 bytes, so the name's single s starts 24 bytes
    // before the end. Its 2 bytes are replaced by 8: the s, one more character and the surrogate
    // pair.
    utf16.replace(utf16.size() - 2 * std::string(" <NA> <NA>\n").size() - 2, 2, name);
    const std::string path = WriteInBuild("utf16.rttm", utf16);
    EXPECT_TRUE(LooksLikeRttm(path));
    TImpExp doc;
    ReadRttm(doc, path);
    EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                                 "0 Start speaking Person=A Speaker=s\xC3\xAB\xF0\x9F\x98\x80",
                                 "1000 Stop speaking Person=A Speaker=s\xC3\xAB\xF0\x9F\x98\x80"}));
  }
  // Text that is not the UTF-16 it announces: half a character at the end, a
  // lone surrogate on line 2.
  static const struct {
    std::string text;
    const char* message;
  } kBad[] = {
      {Utf16(text, true) + "S", "Malformed RTTM line! (line 3)"},
      {Utf16("SPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", true) + std::string("\x00\xD8", 2) +
           Utf16("\n", true).substr(2),
       "Malformed RTTM line! (line 2)"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.message);
    TImpExp doc;
    try {
      ReadRttm(doc, WriteInBuild("bad16.rttm", c.text));
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(doc.Events.empty());
  }
}

TEST(RttmReader, RecognisedByTheFirstLineThatIsNoComment) {
  static const struct {
    // Only the first field of the first line that is neither blank nor comment counts, so "SPEAKER
    // garbage" is recognised although reading it would fail. A cut byte-order mark is not removed
    // and spoils the field. In the case with 100000 spaces the first piece of 4096 characters
    // already decides.
    std::string text;
    bool rttm;
  } kCases[] = {
      {"SPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", true},
      {"\n  \r\n\tSPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", true},
      {"SPEAKER", true},
      {"\xEF\xBB\xBFSPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", true},
      {"\xEF\xBBSPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", false},
      {"SPEAKER garbage\n", true},
      {"SPEAKERS m 1 0 1\n", false},
      {"SPKR-INFO m 1 <NA>\nSPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", true},
      {"speaker m 1 0 1 <NA> <NA> s <NA> <NA>\n", true},
      {"# diarization of m\n;; by a tool\nSpeaker m 1 0 1 <NA> <NA> s <NA> <NA>\n", true},
      {"LEXEME m 1 0 1 hi lex s <NA> <NA>\n", true},
      {Utf16("SPKR-INFO m 1 <NA>\n", true), true},
      {Utf16("SPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n", false), true},
      {Utf16("<?xml version=\"1.0\"?><Trans/>", true), false},
      {"# only a comment\n", false},
      {"#SPEAKER m 1 0 1\n<AVEvents/>", false},
      {"<?xml version=\"1.0\"?><Trans/>", false},
      {"<AVEvents>" + std::string(100000, ' ') + "SPEAKER", false},
      {"", false},
      {"   \n", false},
  };
  for (const auto& c : kCases) {
    // Cut to 80 characters, or a failure of the long case would print all of it.
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(LooksLikeRttm(WriteInBuild("looks.rttm", c.text)), c.rttm);
  }
  // A file that cannot be opened answers false here; the TError does not leave the function.
  EXPECT_FALSE(LooksLikeRttm(std::string(AV_BINARY_DIR) + "/no such file.rttm"));
}
