/*
 * Checks what is kept from parsed reply texts and which record a lookup returns. Most inputs are
 * built with TimedTripleLine, so encoding, scanning and decoding are exercised together; others
 * are written by hand where capitals, header elements or a cut-off element matter.
 */
#include "hub/timed_triples.h"

#include <gtest/gtest.h>

#include "hub/messages.h"

namespace {

std::string Line(const char* time, const char* object, const char* attribute, const char* value) {
  return TimedTripleLine(time, object, attribute, value) + "\n";
}

// The times 1 and 9 differ and the triple still counts as a repeat, so a later stamp does not
// replace the first.
TEST(TimedTriples, EqualTriplesAreKeptOnceWithTheFirstTime) {
  TTimedTriples t;
  t.Parse(Line("1", "n.A", "Count", "2") + Line("9", "n.A", "Count", "2"));
  ASSERT_EQ(t.Size(), 1u);
  EXPECT_EQ(t[0].time, "1");
}

TEST(TimedTriples, SameObjectAndAttributeWithOtherValuesAreAllKeptFirstWins) {
  TTimedTriples t;
  t.Parse(Line("1", "n.A", "Count", "2") + Line("2", "n.A", "Count", "3"));
  EXPECT_EQ(t.Size(), 2u);
  tagTimedTriple found;
  ASSERT_TRUE(t.FindTriple("n.A", "Count", "", found));
  EXPECT_EQ(found.value, "2");
  // found is overwritten by each successful lookup; time 2 shows that the value picked the second
  // record of the pair.
  ASSERT_TRUE(t.FindTriple("n.A", "Count", "3", found));
  EXPECT_EQ(found.time, "2");
  // Splitting the reply over two Parse calls keeps the same rules.
  t.Parse(Line("3", "n.A", "Count", "2"));
  EXPECT_EQ(t.Size(), 2u);
}

// Names are compared exactly: neither another letter case nor the shortened N.Events.Even matches.
// The header and closing elements in the text must not become records.
TEST(TimedTriples, Lookups) {
  TTimedTriples t;
  t.Parse("<?xml?><updates>" + Line("1", "N.Events.Event", "Count", "7") +
          Line("2", "N.Events.Event.0", "ID", "1") + "</updates><uptodate/>");
  tagTimedTriple f;
  static const struct {
    const char *object, *attribute, *value;
    bool found;
  } kCases[] = {
      {"N.Events.Event", "Count", "", true},
      {"n.events.event", "Count", "", false},
      {"N.Events.Event", "count", "", false},
      {"N.Events.Event", "Count", "8", false},
      {"", "ID", "", true},
      {"", "", "7", true},
      {"", "", "", false},
      {"N.Events.Even", "Count", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.object) + "|" + c.attribute + "|" + c.value);
    EXPECT_EQ(t.FindTriple(c.object, c.attribute, c.value, f), c.found);
  }
}

// The attributes stand in reverse order to show that each is found by its key and not by its
// place.
TEST(TimedTriples, CapitalElementNamesAreParsedAndValuesKeepTheirCase) {
  TTimedTriples t;
  t.Parse("<TIMEDTRIPLE VALUE=\"Abc\" OBJECT=\"X.Y\" ATTRIBUTE=\"Name\" TIME=\"4\"/><other/>");
  ASSERT_EQ(t.Size(), 1u);
  EXPECT_EQ(t[0].object, "X.Y");
  EXPECT_EQ(t[0].value, "Abc");
  EXPECT_EQ(t[0].time, "4");
  EXPECT_EQ(t[0].element,
            "<timedtriple value=\"Abc\" object=\"X.Y\" attribute=\"Name\" time=\"4\"/>");
}

// The second element has no ">", so the scanner returns an empty string for it and parsing ends
// after the first.
TEST(TimedTriples, ATrailingIncompleteElementIsIgnored) {
  TTimedTriples t;
  t.Parse(Line("1", "a.b", "c", "d") + "<timedtriple time=\"2\" object=\"a.b\"");
  EXPECT_EQ(t.Size(), 1u);
}

// A text ending in a backslash would escape its closing quote if sent raw, and the literal &#65;
// would come back as A if its ampersand were not encoded.
TEST(TimedTriples, EveryTextRoundTripsThroughTheWireForm) {
  static const char* const kTexts[] = {
      "say \"hi\"",          "a & b", "x < y > z", "C:\\dir\\", "ends with \\", "two\nlines\r\n",
      "&amp; stays literal", "it's",  "\xe9t\xe9", "&#65;",     "plain",
  };
  TTimedTriples t;
  std::string reply;
  int i = 0;
  // Each text serves as object and as value, with its own attribute a0, a1 and so on, so no triple
  // is dropped as a repeat and record k belongs to text k.
  for (const char* text : kTexts)
    reply += Line("1", text, ("a" + std::to_string(i++)).c_str(), text);
  t.Parse(reply);
  ASSERT_EQ(t.Size(), std::size(kTexts));
  for (size_t k = 0; k < std::size(kTexts); ++k) {
    SCOPED_TRACE(kTexts[k]);
    EXPECT_EQ(t[k].object, kTexts[k]);
    EXPECT_EQ(t[k].value, kTexts[k]);
  }
}

}  // namespace
