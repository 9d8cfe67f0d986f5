/*
 * Tests the hub from the inside out: pattern matching, the store with and without its SQLite file,
 * which objects belong to a document, the line-by-line session, and the server over real
 * connections on 127.0.0.1. A batch goes through the session, which holds it until its end line,
 * into the store, and queries read it back in store order. Session tests push lines through
 * without a network. Server tests send with Publish, which leaves the batch open, and look with
 * Read; since the server works on its own threads, they poll with WaitFor or pause before they
 * compare.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hub/client.h"
#include "hub/messages.h"
#include "hub/ssxml_parser.h"
#include "hub/timed_triples.h"
#include "tools/avhub/document_scope.h"
#include "tools/avhub/hub_pattern.h"
#include "tools/avhub/hub_server.h"
#include "tools/avhub/hub_store.h"

namespace {

// A pattern is literal text except for the pair dot-star: in "n..*" the first dot stands for
// itself, so "n" and "nXA" fail. A lone star or dot is literal too. Pieces must follow one another
// without sharing characters: "a.*a" needs two letters, and "acb" has no c after its b.
TEST(HubPattern, DotStarMatchesAnyTextEverythingElseItself) {
  static const struct {
    const char* pattern;
    const char* text;
    bool match;
  } kCases[] = {
      {"n..*", "n.A", true},
      {"n..*", "n.", true},
      {"n..*", "n", false},
      {"n..*", "nXA", false},
      {"n..*", "m.A", false},
      {"*HUB*..*", "*HUB*.x", true},
      {"*HUB*..*", "HUB.x", false},
      {"..*", ".EventGroups", true},
      {"..*", "a.b", false},
      {".*", "", true},
      {".*", "anything", true},
      {"a.*b.*c", "abc", true},
      {"a.*b.*c", "aXbYc", true},
      {"a.*b.*c", "acb", false},
      {"a.*a", "a", false},
      {"a.*a", "aa", true},
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"a.b", "axb", false},
      {"a.b", "a.b", true},
      {"", "", true},
      {"", "x", false},
      {"x.*", "x", true},
      {".*x", "yx", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(THubPattern(c.pattern).Matches(c.text), c.match);
  }
}

std::vector<THubTriple> All(const THubStore& store) {
  std::vector<THubTriple> out;
  store.Query({{THubPattern(".*"), THubPattern(".*"), THubPattern(".*")}},
              [&out](const THubTriple& t) { out.push_back(t); });
  return out;
}

std::string Dump(const THubStore& store) {
  std::string s;
  for (const THubTriple& t : All(store))
    s += t.time + "|" + t.object + "|" + t.attribute + "|" + t.value + "\n";
  return s;
}

// A directory for one test. Declare it before the stores that use it: locals are destroyed in
// reverse order, so the stores are gone before the directory is removed.
struct TTempDir {
  TTempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/avhub_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~TTempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

TEST(HubStore, AValueIsReplacedInPlaceTimeIncluded) {
  THubStore store;
  std::string error;
  ASSERT_TRUE(store.Apply({{"1", "d.A", "x", "1"}, {"1", "d.B", "x", "2"}}, error));
  // Object and attribute together name a triple. d.A keeps its first place with the new time and
  // value; d.C comes twice in one batch, and the later one, with time 6 and value 4, stays.
  ASSERT_TRUE(
      store.Apply({{"5", "d.A", "x", "9"}, {"5", "d.C", "x", "3"}, {"6", "d.C", "x", "4"}}, error));
  EXPECT_EQ(Dump(store), "5|d.A|x|9\n1|d.B|x|2\n6|d.C|x|4\n");
}

// Queries whose object patterns all begin with a literal text look only at
// the objects that begin with it; what they find, and its order, must be as
// if every triple had been matched.
TEST(HubStore, AQueryFindsEveryMatchInStoreOrderWhateverItsPatterns) {
  THubStore store;
  std::string error;
  const std::string nul("a\0b", 3);
  ASSERT_TRUE(store.Apply({{"1", "b.2", "x", "1"},
                           {"1", "a.1", "x", "2"},
                           {"1", "ab", "y", "3"},
                           {"1", "a", "x", "4"},
                           {"1", "", "x", "5"},
                           {"1", "a.*x", "x", "6"},
                           {"1", nul, "x", "7"},
                           {"1", "\xff.z", "x", "8"},
                           {"1", "A.1", "x", "9"},
                           {"1", "a.1", "y", "10"}},
                          error));
  ASSERT_TRUE(store.Apply({{"2", "a.1", "x", "11"}}, error));  // keeps its place
  struct TCase {
    std::vector<std::vector<std::string>> queries;  // object, attribute, value
    const char* values;                             // of the triples found, in order
  };
  // The values differ, so each list tells both what was found and where it stood. A triple that
  // fits two queries comes once, as for "a.*" with "a..*". With ".*1" asked before "b.*" the b.2
  // triple still comes first, because store order counts and not query order. No byte is above
  // \xff, so that prefix has no next byte to bound a range with. An empty query list finds
  // nothing.
  const TCase kCases[] = {
      {{{"a.*", ".*", ".*"}}, "11 3 4 6 7 10"},
      {{{"a..*", ".*", ".*"}}, "11 6 10"},
      {{{"a", ".*", ".*"}}, "4"},
      {{{"a.1", ".*", ".*"}}, "11 10"},
      {{{"a.1", "y", ".*"}}, "10"},
      {{{"a.1.*", ".*", ".*"}}, "11 10"},
      {{{"a.*x", ".*", ".*"}}, "6"},
      {{{"a.*", ".*", "1.*"}}, "11 10"},
      {{{"b.*", ".*", ".*"}, {"a.*", ".*", ".*"}}, "1 11 3 4 6 7 10"},
      {{{"a.*", ".*", ".*"}, {"a..*", ".*", ".*"}}, "11 3 4 6 7 10"},
      {{{"a", ".*", ".*"}, {std::string("a\0", 2) + ".*", ".*", ".*"}}, "4 7"},
      {{{"\xff.*", ".*", ".*"}}, "8"},
      {{{"A.*", ".*", ".*"}}, "9"},
      {{{"z.*", ".*", ".*"}}, ""},
      {{{"", ".*", ".*"}}, "5"},
      {{{".*", ".*", ".*"}}, "1 11 3 4 5 6 7 8 9 10"},
      {{{".*1", ".*", ".*"}}, "11 9 10"},
      {{{".*1", ".*", ".*"}, {"b.*", ".*", ".*"}}, "1 11 9 10"},
      {{}, ""},
  };
  for (const TCase& c : kCases) {
    std::vector<THubQuery> queries;
    std::string trace;
    for (const auto& q : c.queries) {
      queries.push_back({THubPattern(q[0]), THubPattern(q[1]), THubPattern(q[2])});
      trace += "[" + q[0] + " " + q[1] + " " + q[2] + "]";
    }
    SCOPED_TRACE(trace);
    std::string values;
    store.Query(queries, [&values](const THubTriple& t) {
      values += (values.empty() ? "" : " ") + t.value;
    });
    EXPECT_EQ(values, c.values);
  }
}

TEST(HubStore, TheDatabaseKeepsEveryByteAcrossARestart) {
  TTempDir dir;
  const std::string db = dir.path + "/hub.db";
  // Nine characters and the literal's own closing zero make the 10 bytes, so a zero byte stands
  // inside the text and at its end.
  const std::string odd("q\"&<\\\n\xff\0z", 10);
  {
    THubStore store(db);
    std::string error;
    ASSERT_TRUE(store.Apply({{"1", "d.A", "x", odd}, {"2", "d.B", "", ""}}, error)) << error;
    ASSERT_TRUE(store.Apply({{"3", "d.A", "x", "new"}}, error)) << error;
  }
  THubStore reopened(db);
  EXPECT_EQ(Dump(reopened), "3|d.A|x|new\n2|d.B||\n");
  std::string error;
  ASSERT_TRUE(reopened.Apply({{"4", "d.C", odd, odd}}, error));
  // The store named reopened is still open here: what Apply confirmed must already be in the file
  // for another store to read.
  THubStore again(db);
  ASSERT_EQ(again.Size(), 3u);
  EXPECT_EQ(All(again)[2].value, odd);
}

TEST(HubStore, AFileThatIsNoDatabaseIsRefused) {
  TTempDir dir;
  const std::string db = dir.path + "/not.db";
  // SQLite takes an empty file for a new database, so the file needs content that is none.
  FILE* f = fopen(db.c_str(), "w");
  fputs("this is not an SQLite database, just some text that is long enough\n", f);
  fclose(f);
  EXPECT_THROW(THubStore store(db), THubStoreError);
}

// An object is part of document n when the rest of its path is one of the fixed collection paths,
// with at most one number after a member path. So "n.v2.Events.Event" belongs to document "n.v2",
// and "n.Sources.3" is refused, as only Source takes a number there. An empty name leaves a
// leading dot.
TEST(DocumentScope, TheObjectsOfADocumentAreItsOwnOnly) {
  static const struct {
    const char* object;
    const char* name;
    bool mine;
  } kCases[] = {
      {"n.EventGroups.Group", "n", true}, {"n.EventGroups.Group.12", "n", true},
      {"n.EventTypes.Type.0", "n", true}, {"n.Sources", "n", true},
      {"n.Sources.Source", "n", true},    {"n.Sources.Source.3", "n", true},
      {"n.Events.Event", "n", true},      {"n.Events.Event.7", "n", true},
      {".Events.Event.7", "", true},      {"n.v2.Events.Event", "n", false},
      {"n.Events.Event.x", "n", false},   {"n.Events.Event.", "n", false},
      {"n.Sources.3", "n", false},        {"n.Other", "n", false},
      {"nn.Events.Event", "n", false},    {".x.Events.Event", "", false},
      {"n.Events.Event.1.2", "n", false}, {"n.Events.EventX", "n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(IsDocumentObject(c.object, c.name), c.mine);
  }
}

// A whole document in six triples: four Count lines, the time format and the one type member its
// count announces. Such a batch replaces the document, while a lone member does not.
std::vector<THubTriple> DocumentBatch(const std::string& n, const std::string& version) {
  return {{"1", n + ".EventGroups.Group", "Count", "0"},
          {"1", n + ".EventTypes.Type", "Count", "1"},
          {"1", n + ".EventTypes.Type.0", "Name", version},
          {"1", n + ".Sources", "TimeFormat", "Milliseconds"},
          {"1", n + ".Sources.Source", "Count", "0"},
          {"1", n + ".Events.Event", "Count", "0"}};
}

// Version 1 of document n with what version 2 leaves out, another document
// whose name begins with n, a batch that is no whole document, version 2.
void PublishTwoVersions(THubStore& store) {
  std::string error;
  std::vector<THubTriple> v1 = DocumentBatch("n", "v1");
  // Three kinds of leftovers: an attribute version 2 does not write, a member beyond its count of
  // 1, and an object outside the document. The first two must go, the third must stay.
  v1.push_back({"2", "n.EventTypes.Type.0", "Key", "F2"});
  v1.push_back({"2", "n.EventTypes.Type.1", "Name", "beyond the count"});
  v1.push_back({"2", "n.Other", "Kept", "not the document's"});
  ASSERT_TRUE(store.Apply(v1, error)) << error;
  ASSERT_TRUE(store.Apply(DocumentBatch("n.v2", "other"), error)) << error;
  // A part only adds to the document; version 2 then has to remove this event as well, since its
  // event count is 0.
  ASSERT_TRUE(store.Apply({{"3", "n.Events.Event.0", "Text", "a part"}}, error)) << error;
  ASSERT_TRUE(store.Apply(DocumentBatch("n", "v2"), error)) << error;
}

// A publish replaces the whole document: what the new version leaves out
// (attributes written only under a condition, members beyond its counts)
// is gone, in memory and in the database alike; other documents, and
// objects that are no part of the document, keep what they hold.
TEST(HubStore, AWholeDocumentReplacesThePreviousVersion) {
  // The rewritten triples keep the places of version 1, and what followed the removed ones moves
  // up: n.Other comes right after them.
  const std::string expected =
      "1|n.EventGroups.Group|Count|0\n1|n.EventTypes.Type|Count|1\n"
      "1|n.EventTypes.Type.0|Name|v2\n1|n.Sources|TimeFormat|Milliseconds\n"
      "1|n.Sources.Source|Count|0\n1|n.Events.Event|Count|0\n"
      "2|n.Other|Kept|not the document's\n"
      "1|n.v2.EventGroups.Group|Count|0\n1|n.v2.EventTypes.Type|Count|1\n"
      "1|n.v2.EventTypes.Type.0|Name|other\n1|n.v2.Sources|TimeFormat|Milliseconds\n"
      "1|n.v2.Sources.Source|Count|0\n1|n.v2.Events.Event|Count|0\n";
  THubStore memory;
  PublishTwoVersions(memory);
  EXPECT_EQ(Dump(memory), expected);
  TTempDir dir;
  {
    THubStore store(dir.path + "/hub.db");
    PublishTwoVersions(store);
    EXPECT_EQ(Dump(store), expected);
  }
  THubStore reopened(dir.path + "/hub.db");
  EXPECT_EQ(Dump(reopened), expected);
}

// Many removed triples close their places; the store reads the same after.
TEST(HubStore, AShorterVersionLeavesTheStoreAsIfItHadAlwaysBeenSo) {
  THubStore store;
  std::string error;
  ASSERT_TRUE(store.Apply({{"0", "a", "x", "first"}}, error));
  std::vector<THubTriple> v1 = DocumentBatch("n", "v1");
  for (int i = 0; i < 6000; ++i)
    v1.push_back({"1", "n.Events.Event." + std::to_string(i), "ID", "0"});
  ASSERT_TRUE(store.Apply(v1, error));
  ASSERT_TRUE(store.Apply({{"0", "z", "x", "last"}}, error));
  ASSERT_TRUE(store.Apply(DocumentBatch("n", "v2"), error));
  // z stood at place 6007, counting from 0, and is now at 7. If the store still looked it up at
  // the old place, this update would go astray or add a ninth triple.
  ASSERT_TRUE(store.Apply({{"9", "a", "x", "again"}, {"9", "z", "x", "again"}}, error));
  EXPECT_EQ(store.Size(), 8u);
  EXPECT_EQ(Dump(store),
            "9|a|x|again\n1|n.EventGroups.Group|Count|0\n1|n.EventTypes.Type|Count|1\n"
            "1|n.EventTypes.Type.0|Name|v2\n1|n.Sources|TimeFormat|Milliseconds\n"
            "1|n.Sources.Source|Count|0\n1|n.Events.Event|Count|0\n9|z|x|again\n");
  std::string values;
  store.Query({{THubPattern("z"), THubPattern(".*"), THubPattern(".*")}},
              [&values](const THubTriple& t) { values += t.value; });
  EXPECT_EQ(values, "again");
}

// Feeds each line up to its newline; text after the last newline is not sent. ok tells whether
// every line was accepted.
std::string Feed(THubSession& s, const std::string& lines, bool* ok = nullptr) {
  std::string all, reply;
  size_t b = 0;
  bool good = true;
  for (size_t nl = lines.find('\n'); nl != std::string::npos; nl = lines.find('\n', b)) {
    // HandleLine stands first so that it runs even after a refused line; in the reverse order &&
    // would skip it.
    good = s.HandleLine(lines.substr(b, nl - b), reply) && good;
    all += reply;
    b = nl + 1;
  }
  if (ok) *ok = good;
  return all;
}

TEST(HubSession, AnswersAQueryWithTheMatchingTriplesAndTheEndMarker) {
  THubStore store;
  THubSession s(store);
  Feed(s, std::string(kHubDeclaration) + "\n<Updates>\n" +
              TimedTripleLine("7", "m.A", "Count", "a\"b") + "\n" +
              TimedTripleLine("7", "mx.A", "Count", "2") + "\n" +
              TimedTripleLine("7", "other.A", "Count", "3") + "\n</Updates>\n");
  EXPECT_EQ(Feed(s, "<Queries>\n" + QueryTripleLine("m..*", ".*", ".*") + "\n</Queries>\n"),
            std::string(kHubDeclaration) + "\n<Updates>\n" +
                "<TimedTriple time=\"7\" object=\"m.A\" attribute=\"Count\" value=\"a&#34;b\"/>\n"
                "</Updates>\n<uptodate/>\n");
}

TEST(HubSession, LinesThatAreNoMessageOrOutOfPlaceEndTheSession) {
  // Where an entry has two lines, the first is accepted and the second is out of place. The
  // uptodate element is well-formed, but it belongs to replies.
  static const char* const kBad[] = {
      "hello",
      "<Unknown/>",
      "<a/><b/>",
      "<uptodate/>",
      "<TimedTriple time=\"1\" object=\"a\" attribute=\"b\" value=\"c\"/>",  // outside Updates
      "<Triple object=\"a\"/>",                                              // outside Queries
      "</Updates>",
      "</Queries>",
      "<Updates>\n<Updates>",
      "<Updates>\n<Queries>",
      "<Queries>\n<TimedTriple time=\"1\" object=\"a\" attribute=\"b\" value=\"c\"/>",
  };
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    THubStore store;
    THubSession s(store);
    bool ok = true;
    Feed(s, std::string(bad) + "\n", &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(s.Error().empty());
  }
}

TEST(HubSession, ABatchIsStoredOnlyWhenItsEndLineArrives) {
  const std::string start =
      "<Updates>\n<TimedTriple time=\"1\" object=\"k\" attribute=\"a\" value=\"v\"/>\n";
  THubStore store;
  {
    THubSession s(store);
    bool ok = false;
    Feed(s, start + "\n  \n" + kHubDeclaration + "\n",
         &ok);  // blank lines and declarations are harmless
    EXPECT_TRUE(ok);
    // Accepted lines wait in the session; the store sees nothing yet.
    EXPECT_EQ(store.Size(), 0u);
  }  // the connection ends here: the batch is gone
  EXPECT_EQ(store.Size(), 0u);
  THubSession s(store);
  bool ok = true;
  // Feed goes on after the refused line, so the end line still arrives and must not store the
  // triple before it.
  Feed(s, start + "no message\n</Updates>\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(store.Size(), 0u);
  THubSession t(store);
  Feed(t, start + "</Updates>\n", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(store.Size(), 1u);
}

// A zero byte cuts a C string short, and XML holds no control character
// but tab, line feed and return: such a text is never stored, and one a
// store holds from before goes out as a reference, never raw.
TEST(HubSession, TextsTheWireCannotCarryAreNeitherStoredNorSentRaw) {
  // Two come as character references and one as a raw byte; both ways have to be refused.
  for (const char* value : {"a&#0;b", "a&#x1;b", "a\x01b"}) {
    SCOPED_TRACE(value);
    THubStore store;
    THubSession s(store);
    bool ok = true;
    Feed(s,
         std::string("<Updates>\n<TimedTriple time=\"1\" object=\"d.A\" attribute=\"x\" value=\"") +
             value + "\"/>\n</Updates>\n",
         &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(store.Size(), 0u);
  }
  THubStore store;
  std::string error;
  // Apply takes the zero byte, which the session would refuse. The text after it looks like the
  // end marker, so the reply must carry it escaped. The length 14 is a, the zero, b and the 11
  // characters of the marker.
  ASSERT_TRUE(store.Apply({{"1", "d.A", "x", std::string("a\0b<uptodate/>", 14)}}, error));
  THubSession s(store);
  const std::string reply =
      Feed(s, "<Queries>\n" + QueryTripleLine("d..*", ".*", ".*") + "\n</Queries>\n");
  EXPECT_EQ(reply.find('\0'), std::string::npos);
  TTimedTriples triples;
  triples.Parse(reply);
  ASSERT_EQ(triples.Size(), 1u);
  EXPECT_EQ(triples[0].value, std::string("a\0b<uptodate/>", 14));
}

class HubServerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system pick a free port, which the tests then ask for with Port().
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, error)) << error;
  }
  // Declared before server_, which refers to it, so it is built first and destroyed last.
  THubStore store_;
  THubServer server_{store_};
};

// Gives the triples whose object begins with name and a dot. An empty result can mean that nothing
// matched or that the header could not be sent.
TTimedTriples Read(int port, const std::string& name) {
  Client client("127.0.0.1", port, 5000);
  TTimedTriples triples;
  if (!SendHeader(client)) return triples;
  SendQuery(client, name + "..*", ".*", ".*");
  SSXMLParser reply(client);
  triples.Parse(reply.HeldText());
  return triples;
}

// Sends the batch without its end line; the caller adds that line, or leaves it out to keep the
// batch open.
void Publish(Client& client, const std::string& name, const std::string& value, int count) {
  SendHeader(client);
  client.Send("<Updates>");
  for (int i = 0; i < count; ++i)
    SendTimedTriple(client, name + ".T." + std::to_string(i), "V", value);
}

std::string ValueOf(const TTimedTriples& t, const std::string& object) {
  tagTimedTriple f;
  return t.FindTriple(object, "V", "", f) ? f.value : "<missing>";
}

// Tries at most 300 times, 10 ms apart, so about 3 seconds. It returns without a verdict, and the
// checks after it decide.
template <class Pred>
void WaitFor(Pred pred) {
  for (int i = 0; i < 300 && !pred(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(HubServerTest, AReaderSeesTheWholeDocumentOrTheOneBefore) {
  Client writer("127.0.0.1", server_.Port());
  Publish(writer, "doc", "old", 50);
  ASSERT_TRUE(writer.Send("</Updates>"));
  WaitFor([&] { return store_.Size() == 50; });

  Client second("127.0.0.1", server_.Port());
  Publish(second, "doc", "new", 50);  // held open before its end line
  // Nothing visible should change here, so there is no condition to wait for; the pause gives the
  // open batch time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TTimedTriples mid = Read(server_.Port(), "doc");
  EXPECT_EQ(mid.Size(), 50u);
  EXPECT_EQ(ValueOf(mid, "doc.T.49"), "old");

  ASSERT_TRUE(second.Send("</Updates>"));
  // Once the first triple is new, the last must be new as well, since the batch goes in as a
  // whole.
  WaitFor([&] { return ValueOf(Read(server_.Port(), "doc"), "doc.T.0") == "new"; });
  TTimedTriples after = Read(server_.Port(), "doc");
  EXPECT_EQ(after.Size(), 50u);
  EXPECT_EQ(ValueOf(after, "doc.T.0"), "new");
  EXPECT_EQ(ValueOf(after, "doc.T.49"), "new");
}

TEST_F(HubServerTest, ABatchCutOffByADisconnectIsDropped) {
  {
    Client writer("127.0.0.1", server_.Port());
    Publish(writer, "cut", "v", 10);
  }  // closed before "</Updates>"
  // A dropped batch gives no sign, so this is a fixed pause; a wait for size 0 would be over at
  // once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(store_.Size(), 0u);
  EXPECT_EQ(Read(server_.Port(), "cut").Size(), 0u);
}

TEST_F(HubServerTest, BadInputClosesOnlyThatConnection) {
  Client keeper("127.0.0.1", server_.Port());
  Publish(keeper, "kept", "v", 3);  // an open batch on another connection
  {
    Client bad("127.0.0.1", server_.Port(), 5000);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bad.Send("this is no message"));
    EXPECT_EQ(bad.Receive(), "");
    EXPECT_EQ(bad.LastReceiveEnd(), Client::TReceiveEnd::Closed);
    Client huge("127.0.0.1", server_.Port(), 5000);
    // One line longer than the limit: the server stops reading it and closes.
    huge.Send("<" + std::string(THubServer::kMaxLine + (1 << 20), 'x'));
    EXPECT_EQ(huge.Receive(), "");
    // The close may reach the client as a reset, since input was left unread; any end but a
    // time-out is accepted.
    EXPECT_NE(huge.LastReceiveEnd(), Client::TReceiveEnd::TimedOut);
    testing::internal::GetCapturedStderr();
  }
  ASSERT_TRUE(keeper.Send("</Updates>"));
  WaitFor([&] { return store_.Size() == 3; });
  EXPECT_EQ(Read(server_.Port(), "kept").Size(), 3u);
}

TEST_F(HubServerTest, ServesManyClientsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int k = 0; k < 8; ++k) {
    // k is copied, since the loop changes it while the thread runs; what is captured by reference
    // outlives the threads, which are joined below.
    threads.emplace_back([&, k] {
      const std::string name = "c" + std::to_string(k);
      Client w("127.0.0.1", server_.Port());
      Publish(w, name, name, 20);
      w.Send("</Updates>");
      // Ends at the first complete reading; after 200 tries with 10 ms between them the thread
      // gives up uncounted.
      for (int i = 0; i < 200; ++i) {
        TTimedTriples t = Read(server_.Port(), name);
        if (t.Size() == 20 && ValueOf(t, name + ".T.19") == name) {
          ++good;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 8);
}

TEST(HubServer, AConnectionWhoseThreadCannotStartIsRefusedAndServingGoesOn) {
  THubStore store;
  std::atomic<int> starts{0};
  // The last argument replaces the way connection threads are started. Its first call throws, the
  // later ones start a real thread; starts++ gives the old value, so only the first sees 0.
  THubServer server(store, THubLimits(), [&starts](std::function<void()> run) {
    // As std::thread fails under a task limit.
    if (starts++ == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "cannot start a thread");
    return std::thread(std::move(run));
  });
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
  testing::internal::CaptureStderr();
  Client refused("127.0.0.1", server.Port(), 5000);
  ASSERT_TRUE(refused.Send(kHubDeclaration));
  EXPECT_EQ(refused.Receive(), "");
  EXPECT_EQ(refused.LastReceiveEnd(), Client::TReceiveEnd::Closed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("avhub: refusing a connection: cannot start its thread"), std::string::npos)
      << err;
  Client writer("127.0.0.1", server.Port());
  Publish(writer, "after", "v", 3);
  ASSERT_TRUE(writer.Send("</Updates>"));
  WaitFor([&] { return store.Size() == 3; });
  EXPECT_EQ(Read(server.Port(), "after").Size(), 3u);
}

// One query must not cost without bound: its lines are counted, and the
// matching it needs is measured before it is done.
TEST(HubSession, AQueryBeyondItsLimitsEndsTheSession) {
  THubStore store;
  std::string error;
  std::vector<THubTriple> batch;
  for (int i = 0; i < 100; ++i) batch.push_back({"1", "d.T." + std::to_string(i), "V", "v"});
  ASSERT_TRUE(store.Apply(batch, error));
  THubLimits limits;
  limits.max_query_lines = 4;
  limits.query_work_base = 2500;
  // With nothing added per triple, the budget is a flat 2500 whatever the store holds.
  limits.query_work_per_triple = 0;
  auto query = [](int lines, const std::string& object) {
    std::string q = "<Queries>\n";
    for (int i = 0; i < lines; ++i) q += QueryTripleLine(object, ".*", ".*") + "\n";
    return q + "</Queries>\n";
  };
  // The costs are 600 for the first, 2400 for the second and 2800 for the last. The last has no
  // more than the four lines allowed, so it is the work limit that refuses it.
  static const struct {
    const char* what;
    int lines;
    const char* object;
    bool answered;
  } kCases[] = {
      {"every triple, once", 1, ".*", true},          // 100 triples x 6 pieces
      {"as many lines as allowed", 4, "d..*", true},  // each on its own range: 4 x 100 x 6
      {"one line too many", 5, "d..*", false},
      {"every triple, four times", 4, ".*d.*", false},  // no range: 100 x 4 x 7 > 2500
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    THubSession s(store, limits);
    bool ok = false;
    const std::string reply = Feed(s, query(c.lines, c.object), &ok);
    EXPECT_EQ(ok, c.answered) << s.Error();
    EXPECT_EQ(reply.find("<uptodate/>") != std::string::npos, c.answered);
  }
  // The default allows 1024 lines.
  THubSession s(store);
  bool ok = true;
  // One line above the default; each asks for a single object, so the matching stays small.
  Feed(s, query(1025, "d.T.1"), &ok);
  EXPECT_FALSE(ok);
}

// A reply is handed on in pieces as it is written, so a large one is never
// held whole; the pieces make the whole reply.
TEST(HubSession, AReplyGoesOutInPieces) {
  THubStore store;
  std::string error;
  std::vector<THubTriple> batch;
  for (int i = 0; i < 5000; ++i)
    batch.push_back({"1", "d.T." + std::to_string(i), "V", std::string(100, 'v')});
  ASSERT_TRUE(store.Apply(batch, error));
  THubSession s(store);
  std::vector<size_t> sizes;
  std::string whole;
  for (const std::string& line :
       {std::string("<Queries>"), QueryTripleLine("d..*", ".*", ".*"), std::string("</Queries>")})
    ASSERT_TRUE(s.HandleLine(line, [&](const std::string& piece) {
      sizes.push_back(piece.size());
      whole += piece;
      return true;
    }));
  EXPECT_GT(sizes.size(), 5u);
  // A piece may pass its mark by the line that filled it, here some 165 bytes, so 200 of room is
  // enough.
  for (size_t n : sizes) EXPECT_LE(n, THubSession::kReplyPiece + 200);
  TTimedTriples triples;
  triples.Parse(whole);
  EXPECT_EQ(triples.Size(), 5000u);
  EXPECT_NE(whole.find("</Updates>\n<uptodate/>\n"), std::string::npos);
  // A piece that cannot be sent ends the session.
  THubSession t(store);
  // These two lines bring no reply, so the callback's false has no effect until the closing line.
  ASSERT_TRUE(t.HandleLine("<Queries>", [](const std::string&) { return false; }));
  ASSERT_TRUE(
      t.HandleLine(QueryTripleLine("d..*", ".*", ".*"), [](const std::string&) { return false; }));
  EXPECT_FALSE(t.HandleLine("</Queries>", [](const std::string&) { return false; }));
}

// A client that asks and never reads holds its connection, and what its
// reply pins, only until the send time-out.
TEST(HubServer, AClientThatNeverReadsItsReplyIsDropped) {
  THubStore store;
  std::string error;
  std::vector<THubTriple> batch;
  // The values alone make 20 million bytes, more than the connection's buffers usually hold for a
  // client that does not read.
  for (int i = 0; i < 100000; ++i)
    batch.push_back({"1", "d.T." + std::to_string(i), "V", std::string(200, 'v')});
  ASSERT_TRUE(store.Apply(batch, error));
  THubLimits limits;
  limits.send_timeout_ms = 300;
  THubServer server(store, limits);
  ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
  testing::internal::CaptureStderr();
  Client reader("127.0.0.1", server.Port());
  ASSERT_TRUE(SendHeader(reader) && SendQuery(reader, "d..*", ".*", ".*"));
  // Wait until the connection is counted, or the loop below could see 0 before the server took it
  // and end at once.
  WaitFor([&] { return server.OpenConnections() == 1; });
  // Up to about 20 seconds, far above the 300 ms limit, so a slow machine has time to drop the
  // client.
  for (int i = 0; i < 2000 && server.OpenConnections() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(server.OpenConnections(), 0u);
  EXPECT_NE(err.find("its reply was not taken in time"), std::string::npos) << err;
}

TEST(HubServer, RefusesAnAddressItCannotUse) {
  THubStore store;
  THubServer server(store);
  std::string error;
  // A host name is no numeric address, and 70000 is above the highest port, 65535.
  EXPECT_FALSE(server.Start("localhost", 0, error));
  EXPECT_FALSE(server.Start("127.0.0.1", 70000, error));
  THubServer first(store);
  ASSERT_TRUE(first.Start("127.0.0.1", 0, error));
  THubServer second(store);
  EXPECT_FALSE(second.Start("127.0.0.1", first.Port(), error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos);
}

}  // namespace
