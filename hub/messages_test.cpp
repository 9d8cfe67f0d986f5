/*
 * Pins the exact text the message helpers put on the wire and read back from it, by comparing
 * results with literal strings. Tables of cases drive the time stamp, control-character and
 * decoding checks, and encoded control characters are also decoded again to show that the pair
 * restores its input.
 */
#include "hub/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(Messages, TimeStampInHundredthsOfASecond) {
  static const struct {
    int32_t ticks;
    const char* text;
  } kCases[] = {
      {0, "0"},        {999, "99"},     {1234, "123"},
      {60000, "6000"}, {-1500, "-150"}, {2147483647, "214748364"},
  };
  // The last digit is cut off, not rounded: 999 gives 99 and -1500 gives -150.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(HubTimeStamp(c.ticks), c.text);
  }
}

TEST(Messages, LinesHaveTheirFixedForm) {
  EXPECT_STREQ(kHubDeclaration, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  EXPECT_EQ(TimedTripleLine("12", "n.A", "Count", "3"),
            "<TimedTriple time=\"12\" object=\"n.A\" attribute=\"Count\" value=\"3\"/>");
  EXPECT_EQ(QueryTripleLine("*HUB*..*", ".*", ".*"),
            "<Triple object=\"*HUB*..*\" attribute=\".*\" value=\".*\"/>");
}

// The double quote and the backslash must be encoded because SSXMLParser reads them as delimiter
// and escape; a raw one inside a value would move the place where the value ends.
TEST(Messages, EncodingLeavesNoCharacterThatBreaksAValueOrALine) {
  const std::string encoded = EncodeHubText("\"&'<>\\\n\r");
  EXPECT_EQ(encoded, "&#34;&#38;&#39;&#60;&#62;&#92;&#10;&#13;");
  EXPECT_EQ(EncodeHubText("\xe9 plain 1.5"), "\xe9 plain 1.5");
  // A zero byte or another control character never goes onto the wire raw.
  const std::string controls("\0\x01\t\x1f\x7f", 5);
  // The explicit length 5 keeps the leading zero byte in the string. Tab and 0x7f are expected to
  // pass unencoded.
  EXPECT_EQ(EncodeHubText(controls), "&#0;&#1;\t&#31;\x7f");
  EXPECT_EQ(DecodeHubText(EncodeHubText(controls)), controls);
}

TEST(Messages, TheHubKeepsNoControlCharacterButTabLineFeedAndReturn) {
  static const struct {
    std::string text;
    bool carried;
  } kCases[] = {
      {"plain \xe9\xff\x7f", true},
      {"a\tb\nc\rd", true},
      {"", true},
      {std::string("a\0b", 3), false},
      {"\x01", false},
      {"x\x1f", false},
      {"\x1b[31m", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HubCanCarry(c.text), c.carried);
  }
}

TEST(Messages, Decoding) {
  static const struct {
    const char* wire;
    const char* text;
  } kCases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#233;", "\xe9"},
      {"a & b", "a & b"},  // a stray ampersand stays
      {"&unknown;", "&unknown;"},
      {"&#300;", "&#300;"},  // beyond one byte
      {"&#;&#x;", "&#;&#x;"},
      {"&#6a;", "&#6a;"},
      {"&", "&"},
      {"&amp;amp;", "&amp;"},  // decoded once
  };
  // A reference that is malformed, unknown or above 255 comes back unchanged rather than as an
  // error.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(DecodeHubText(c.wire), c.text);
  }
}

}  // namespace
