/*
 * Checks the RTTM text character by character, then reads it back with ReadRttm and compares the
 * resulting events. IsPlainName is tried on names on both sides of its rule.
 */
#include "listen/rttm_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/test_support.h"

namespace listen {
namespace {

// The cases show padding of small fractions, and a last field that is the duration and not the
// end.
TEST(RttmLine, SecondsWithThreeDecimals) {
  static const struct {
    int64_t start, end;
    const char* want;
  } kCases[] = {
      {0, 10, "SPEAKER meeting 1 0.000 0.010 <NA> <NA> a <NA> <NA>\n"},
      {1250, 1750, "SPEAKER meeting 1 1.250 0.500 <NA> <NA> a <NA> <NA>\n"},
      {3599990, 3600000, "SPEAKER meeting 1 3599.990 0.010 <NA> <NA> a <NA> <NA>\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, RttmLine("meeting", c.start, c.end, "a"));
}

// At 5000 a comes before d although d ends sooner: the person decides ahead of the end. c has no
// spans and so gives no line.
TEST(RttmText, OrderedByStartThenPerson) {
  const std::vector<TPersonSpeech> persons = {
      {"a", {{0, 1000}, {5000, 6000}}}, {"b", {{500, 2000}}}, {"c", {}}, {"d", {{5000, 5500}}}};
  EXPECT_EQ(
      "SPEAKER m 1 0.000 1.000 <NA> <NA> a <NA> <NA>\n"
      "SPEAKER m 1 0.500 1.500 <NA> <NA> b <NA> <NA>\n"
      "SPEAKER m 1 5.000 1.000 <NA> <NA> a <NA> <NA>\n"
      "SPEAKER m 1 5.000 0.500 <NA> <NA> d <NA> <NA>\n",
      RttmText("m", persons));
}

// The program's own RTTM reader takes the text back as the same speech.
TEST(RttmText, ReadsBackThroughTheProgramsReader) {
  // Letters follow the order of first speech, not of this list: b starts at 120 and becomes A,
  // then a at 900 becomes B. At 2000 a stops as c.3 starts, and the stop is expected first.
  const std::vector<TPersonSpeech> persons = {
      {"b", {{120, 1130}, {4000, 4010}}}, {"a", {{900, 2000}}}, {"c.3", {{2000, 3001}}}};
  TImpExp doc;
  ReadRttm(doc, WriteInBuild("listen_roundtrip.rttm", RttmText("meeting", persons)));
  std::vector<std::string> got;
  for (const ee::TEvent* e : doc.Events) {
    std::string line = std::to_string(e->Time) + " " + doc.EventTypes[e->Type].Name;
    for (const auto& p : e->Parameters) line += " " + p.Name + "=" + p.Value;
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "120 Start speaking Person=A Speaker=b",
                     "900 Start speaking Person=B Speaker=a",
                     "1130 Stop speaking Person=A Speaker=b",
                     "2000 Stop speaking Person=B Speaker=a",
                     "2000 Start speaking Person=C Speaker=c.3",
                     "3001 Stop speaking Person=C Speaker=c.3",
                     "4000 Start speaking Person=A Speaker=b",
                     "4010 Stop speaking Person=A Speaker=b",
                 }));
}

TEST(IsPlainName, OneFieldOfSafeCharacters) {
  for (const char* ok : {"a", "Alice", "mic_2", "b-3.x"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
  // The last name ends in a two-byte UTF-8 letter, and neither byte is in the ASCII ranges.
  for (const char* bad : {"", "two words", "tab\tname", "a=b", "x/y", "<NA>", "caf\xc3\xa9"})
    EXPECT_FALSE(IsPlainName(bad)) << bad;
  // One character past the limit of 64.
  EXPECT_FALSE(IsPlainName(std::string(65, 'a')));
}

}  // namespace
}  // namespace listen
