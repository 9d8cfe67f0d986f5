/*
 * Checks the scanner at two levels. The searching, naming and value functions run on literal
 * strings, mostly from tables, while the tests of the client constructor let a TTestPeer on the
 * loopback address send scripted chunks to a real Client. What that constructor reports is read
 * from captured stderr, so the exact wording of the messages is part of what is checked.
 */
#include "hub/ssxml_parser.h"

#include <gtest/gtest.h>

#include "hub/client.h"
#include "hub/test_peer.h"

namespace {

// The expected positions count from the start of the text, not from `from`: searching a<b< from 2
// gives 3. The last case shows that a needle is also found inside a longer word, as time= at
// position 8 within xtime=.
TEST(SSXMLParser, FindSkipsQuotedTextEscapesAndWhiteSpace) {
  static const struct {
    const char* text;
    const char* needle;
    long from, to;
    bool in_quotes;
    long expected;
  } kCases[] = {
      {"ab<cd", "<", 0, -1, false, 2},
      {"\"<\"<", "<", 0, -1, false, 3},       // the quoted one does not count
      {"\\<<", "<", 0, -1, false, 2},         // an escaped character is passed over
      {"\"a\\\"<\"<", "<", 0, -1, false, 6},  // an escaped quote does not close
      {"  <", " <", 0, -1, false, -1},        // never found starting at white space
      {"a<b<", "<", 2, -1, false, 3},
      {"a<b<", "<", -5, -1, false, 1},
      {"a<b<", "<", 0, 1, false, -1},     // stops before `to`
      {"abc", "bcd", 0, -1, false, -1},   // does not fit before the end
      {"x<\"y\"<", "<", 3, -1, true, 5},  // starts inside the quotes of "y"
      {"ab\"c\"", "\"", 0, -1, false, 2},
      {"ab\"c\"", "\"", 3, -1, true, 4},
      {"time=1 xtime=2", "time=", 1, -1, false, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SSXMLParser::FindIn(c.text, c.needle, c.from, c.to, c.in_quotes), c.expected);
  }
}

// The X after the backslash keeps its case because it is escaped, while the Y after it is lowered.
TEST(SSXMLParser, LowerCasesOnlyOutsideQuotesAndEscapes) {
  SSXMLParser p("<TimedTriple Value=\"AbC\" \\X Y/>");
  EXPECT_EQ(p.HeldText(), "<timedtriple value=\"AbC\" \\X y/>");
}

TEST(SSXMLParser, NextElementConsumesUpToItsEndAndKeepsTrailingText) {
  SSXMLParser p("junk <a v=\"x>y\"/>\n<b>\n<c");
  EXPECT_EQ(p.NextElement(), "<a v=\"x>y\"/>");
  EXPECT_EQ(p.NextElement(), "<b>");
  // The third call finds "<c" without an end and consumes nothing, so the line feed before it is
  // still in the held text below.
  EXPECT_EQ(p.NextElement(), "");
  EXPECT_EQ(p.HeldText(), "\n<c");
}

TEST(SSXMLParser, ElementNames) {
  static const struct {
    const char* element;
    const char* name;
  } kCases[] = {
      {"<?xml version=\"1.0\"?>", "?xml"},
      {"</updates>", "updates"},
      {"<uptodate/>", "uptodate"},
      {"<timedtriple time=\"1\"/>", "timedtriple"},
      {"<abc", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(SSXMLParser::ElementName(c.element), c.name);
  }
}

// Keys are given with their equals sign, as the search is for plain text and the sign belongs to
// the needle.
TEST(SSXMLParser, AttributeValues) {
  const std::string e = "<timedtriple time=\"5\" object=\"a.b\" attribute=\"Count\" value=\"3\"/>";
  static const struct {
    const char* key;
    const char* value;
  } kCases[] = {
      {"value=", "3"}, {"attribute=", "Count"}, {"object=", "a.b"}, {"time=", "5"}, {"none=", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(SSXMLParser::AttributeValue(e, c.key), c.value);
  }
  // Escapes stay in the value; ">" inside quotes does not end the element.
  EXPECT_EQ(SSXMLParser::AttributeValue("<t value=\"a\\\"b>c\"/>", "value="), "a\\\"b>c");
  // The first occurrence outside quotes wins, also inside a longer name.
  EXPECT_EQ(SSXMLParser::AttributeValue("<t x=\"time=9\" xtime=\"1\" time=\"2\"/>", "time="), "1");
  // A value cut off by the end of the element gives what was gathered.
  EXPECT_EQ(SSXMLParser::AttributeValue("<t value=\"abc", "value="), "abc");
}

// An escape or an open quote at the end of one chunk must act on the next. A lone backslash hides
// the "<" that begins the second chunk, but when an x comes first the x absorbs the escape and the
// marker counts.
TEST(SSXMLParser, EndMarkerAcrossChunks) {
  static const struct {
    std::vector<const char*> chunks;
    int found_after;  // chunk index after which the marker is seen, -1: never
  } kCases[] = {
      {{"<updates>", "<upto", "date/>"}, 2},
      {{"<updates><", "uptodate/>"}, 1},
      {{"<UPTODATE/>"}, 0},
      {{"v=\"<uptodate/>\"", "\n"}, -1},
      {{"v=\"open ", "<uptodate/>", "\" <uptodate/>"}, 2},  // quote state carried over
      {{"\\", "<uptodate/>"}, -1},                          // escaped "<"
      {{"\\", "x<uptodate/>"}, 1},
  };
  for (const auto& c : kCases) {
    SSXMLParser p;
    int found = -1;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      p.Feed(c.chunks[i]);
      // Once the marker is found it is not searched for again, so found keeps the index of the
      // first chunk that completed it.
      if (found < 0 && p.EndMarkerFound()) found = static_cast<int>(i);
    }
    SCOPED_TRACE(c.chunks[0]);
    EXPECT_EQ(found, c.found_after);
  }
}

// The first cut falls inside the quoted value, so OTED keeps its capitals although its chunk has
// no opening quote; the W behind the closing quote is lowered again.
TEST(SSXMLParser, FeedLowerCasesInTheStateWhereTheTextEnded) {
  SSXMLParser p;
  p.Feed("<A V=\"Qu");
  p.Feed("OTED\" W");
  p.Feed("=\"X\"/>");
  EXPECT_EQ(p.HeldText(), "<a v=\"QuOTED\" w=\"X\"/>");
}

// The capitals in the header names show that they are compared after lower-casing, while the
// quoted V must stay a capital.
const char kReply[] =
    "<?XML version=\"1.0\"?>\n<Updates>\n"
    "<TimedTriple time=\"1\" object=\"n.A\" attribute=\"Count\" value=\"V\"/>\n<uptodate/>\n";

TEST(SSXMLParser, ReadsAReplyInChunksAndConsumesItsHeaders) {
  std::string reply = kReply;
  // The cuts at 10 and 50 fall inside the XML declaration and between time= and its opening quote,
  // so no chunk ends at the end of an element.
  TTestPeer peer({reply.substr(0, 10), reply.substr(10, 40), reply.substr(50)}, false);
  Client client("127.0.0.1", peer.Port());
  // The parser only receives, so the request has to go out first; without it the rest of the test
  // has no meaning, hence the assertion.
  ASSERT_TRUE(client.Send("q"));
  // Capturing starts before the parser is built because its constructor does all the reading and
  // reporting.
  testing::internal::CaptureStderr();
  SSXMLParser p(client);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.HeldText(),
            "\n<timedtriple time=\"1\" object=\"n.A\" attribute=\"Count\" value=\"V\"/>\n"
            "<uptodate/>\n");
}

TEST(SSXMLParser, WrongHeadersAreReportedAndReadingGoesOn) {
  TTestPeer peer({"<hello/><world/><a/><uptodate/>"}, false);
  Client client("127.0.0.1", peer.Port());
  ASSERT_TRUE(client.Send("q"));
  testing::internal::CaptureStderr();
  SSXMLParser p(client);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Client: Error: Can't read Hub server XML header.\n"
            "Client: Error: Can't read Hub server updates header.\n");
  // Both wrong headers are consumed, and only what follows them is left. The reply still counts as
  // complete, since that depends on the end marker alone.
  EXPECT_EQ(p.HeldText(), "<a/><uptodate/>");
  EXPECT_TRUE(p.Complete());
  EXPECT_FALSE(p.HeadersRead());
}

// A reply that never reaches its end marker is no reply: whatever arrived is
// left unread, and the caller learns it from Complete.
TEST(SSXMLParser, AReplyCutShortIsIncomplete) {
  static const struct {
    const char* what;
    bool close;
    // Short only for the silent peer, which has to run into it. The other cases get 5 seconds so
    // that they end for their own reason and not by time-out.
    int timeout_ms;
    // The first chunk has 30 bytes and the next 19, so a limit of 40 is passed at 49, before the
    // peer has anything to close.
    size_t max_reply;
    const char* report;
  } kCases[] = {
      {"closed", true, 5000, SSXMLParser::kMaxReply, "Hub server closed the connection"},
      {"silent", false, 300, SSXMLParser::kMaxReply, "Hub server did not answer in time"},
      {"too long", false, 5000, 40, "Hub server reply is longer than 40 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TTestPeer peer(
        {"<?xml version=\"1.0\"?><updates>", "<t a=\"0123456789\"/>", "<t a=\"0123456789\"/>"},
        c.close);
    Client client("127.0.0.1", peer.Port(), c.timeout_ms);
    ASSERT_TRUE(client.Send("q"));
    testing::internal::CaptureStderr();
    SSXMLParser p(client, c.max_reply);
    // Fetching the text also ends the capture, which must happen before the next round of the loop
    // can start a new one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Client: Error: ") + c.report + "\n");
    EXPECT_FALSE(p.Complete());
  }
}

// One zero byte stands inside a quoted value and one between elements, where the scanner passes
// over it like white space. The length 46 is given because a string built from the bare literal
// would stop at the first zero.
TEST(SSXMLParser, AZeroByteInAReplyLosesNothingAfterIt) {
  const std::string reply =
      std::string("<?xml version=\"1.0\"?>\n<updates>\n<t v=\"a\0b\"/>\0\n", 46) +
      "<TimedTriple object=\"n.A\" value=\"after\"/>\n<uptodate/>\n";
  TTestPeer peer({reply}, false);
  Client client("127.0.0.1", peer.Port(), 5000);
  ASSERT_TRUE(client.Send("q"));
  testing::internal::CaptureStderr();
  SSXMLParser p(client);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(p.Complete());
  EXPECT_NE(p.HeldText().find("value=\"after\""), std::string::npos);
}

}  // namespace
