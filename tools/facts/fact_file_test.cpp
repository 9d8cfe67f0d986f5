/*
 * Puts awkward texts through the path a document takes to the facts text and lets the engine judge
 * the result. The two fixture tests build a TImpExp in memory, export it into the test engine,
 * take the facts text and hand it to test_reads_back/2, a Prolog predicate that SetUp asserts.
 * That predicate compares the terms read with the clauses held as sorted lists that keep
 * duplicates, so a lost, added or changed fact fails the test. The last test calls RunFacts on a
 * path that cannot be read.
 */
#include "tools/facts/fact_file.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "impexp/impexp.h"
#include "prolog/fact_export.h"
#include "prolog/prolog_bridge.h"
#include "prolog/test_bridge.h"

namespace {

/// Each test starts from an engine without host facts.
class FactsText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The four fixed predicates are cleared by their heads. Event predicates are found by the
    // event_ prefix instead, because their names depend on the document's types, and catch keeps
    // one that refuses retractall from stopping the cleanup. A fact left over from an earlier test
    // would be written out too and spoil the counts expected below.
    bridge_.CallText(
        "forall(member(H, [camera(_,_,_), begin(_), end(_), step(_)]), retractall(H)),"
        "forall((current_predicate(N/2), sub_atom(N, 0, _, _, event_)),"
        "       (functor(H, N, 2), catch(retractall(H), _, true)))");
    // Reads the text term by term as consult would and compares the clauses
    // with the facts the engine holds, predicate by predicate, in order.
    bridge_.AssertText(
        "test_reads_back(Text, Facts) :-"
        " setup_call_cleanup(open_string(Text, In), read_term(In, T0, []), close(In)),"
        " T0 == (:- encoding(utf8)),"
        " setup_call_cleanup(open_string(Text, In2),"
        "   findall(T, (repeat, read_term(In2, T, []), (T == end_of_file -> !, fail ; true),"
        "                T \\= (:- _)), Read),"
        "   close(In2)),"
        " findall(H, (member(P, [camera/3, begin/1, end/1, step/1]), P = N/A, functor(H, N, A),"
        "             clause(H, true)), Fixed),"
        " findall(H, (current_predicate(N/2), sub_atom(N, 0, _, _, event_), functor(H, N, 2),"
        "             clause(H, true)), Events),"
        " append(Fixed, Events, Held), msort(Held, Sorted), msort(Read, Sorted),"
        " length(Read, Facts)");
  }

  // A reference, so the engine outlives the fixture and keeps what a test asserted until SetUp
  // clears it.
  TPrologBridge& bridge_ = TestBridge();
};

TEST_F(FactsText, EveryDocumentTextReadsBackAsTheFactItWas) {
  TImpExp doc;
  TImpExp::TSource source;
  source.Camera = 2;
  source.Width = 720;
  source.Height = 576;
  source.Rate = 25;
  source.Length = 250;
  doc.Sources.push_back(source);
  const int type = doc.FindOrAddEventType("Start speaking");
  const int odd_type = doc.FindOrAddEventType("it's :- halt");
  // Texts a parameter may hold: quotes, a leading digit, escapes, control
  // characters, operators, text that closes the clause and starts a directive.
  static const char* const kValues[] = {
      "o'brien", "2nd",       "3,5",  "-4",          "a\\b",
      "x\ny",    "tab\there", "\x01", "caf\xc3\xa9", "\xe9t\xe9",
      "-",       ":-",        "[]",   "{}",          "|",
      ",",       "'",         "\"",   "0'a",         "x)). :- halt(3). f((",
      "",        "1.0Inf",    "nan",  "1e999",       "0x1F",
      "_G1",     "Var"};
  int32_t time = 0;
  // Each text serves once as a parameter's value and once as a parameter's name. The 27 events get
  // the times 40, 80 and so on up to 1080.
  for (const char* value : kValues) {
    auto* e = new ee::TEvent;
    e->Type = time % 2 ? odd_type : type;
    e->Time = time += 40;
    e->Parameters.push_back({"Person", value});
    e->Parameters.push_back({value, "x"});
    doc.InsertEvent(e);
  }
  ExportFacts(bridge_, doc, 0);
  // Inside a fixture test the plain name FactsText means the fixture class, so the function needs
  // the leading colons.
  const std::string text = ::FactsText(bridge_);

  TPrologBridge::TFrame frame;
  // Two references in a row: args holds the text, and args + 1 stays unbound for the query to fill
  // with the number of facts read.
  term_t args = bridge_.NewTermRefs(2);
  ASSERT_TRUE(PL_put_chars(args, PL_STRING | REP_UTF8, text.size(), text.data()));
  ASSERT_TRUE(bridge_.QueryFirst("test_reads_back", args, 2)) << text;
  // camera, begin, end, step and one fact per event.
  EXPECT_EQ(bridge_.TermText(args + 1), std::to_string(4 + std::size(kValues))) << text;
}

TEST_F(FactsText, RandomHostileTextsReadBackAsTheFactsTheyWere) {
  // Texts put together from pieces that start comments, end clauses, quote,
  // escape or are symbol characters outside ASCII, as names and values;
  // seeded, so a failure comes back the same.
  static const char* const kPieces[] = {"/*",
                                        "*/",
                                        "/",
                                        "*",
                                        "%",
                                        ".",
                                        " ",
                                        "\n",
                                        "'",
                                        "\"",
                                        "\\",
                                        "(",
                                        ")",
                                        ",",
                                        "|",
                                        "[",
                                        "]",
                                        "{",
                                        "}",
                                        "0'",
                                        "-",
                                        "+",
                                        ":-",
                                        "\xe2\x88\x80" /* U+2200 */,
                                        "\xe2\x8a\x95" /* U+2295 */,
                                        "\xc2\xac" /* U+00AC */,
                                        "\xc2\xa7" /* U+00A7 */,
                                        "a",
                                        "Z",
                                        "_",
                                        "1",
                                        "e",
                                        "\t",
                                        "#",
                                        "$",
                                        "&",
                                        "^",
                                        "~",
                                        "\x01",
                                        "\x7f"};
  // The standard fixes the numbers mt19937 yields for a seed, but not those of its distributions.
  // Taking the remainder of a raw draw therefore gives the same texts with every standard library.
  std::mt19937 draw(20270105);
  TImpExp doc;
  const int type = doc.FindOrAddEventType("Note");
  constexpr int kTexts = 2000;
  for (int i = 0; i < kTexts; ++i) {
    std::string text;
    // One to six pieces. Two are enough for the hard case: the comment opener followed by U+2200
    // is an atom that needs the portray hook.
    const int pieces = 1 + static_cast<int>(draw() % 6);
    for (int k = 0; k < pieces; ++k) text += kPieces[draw() % std::size(kPieces)];
    auto* e = new ee::TEvent;
    e->Type = type;
    e->Time = i;
    e->Parameters.push_back({"Value", text});
    e->Parameters.push_back({text, "x"});
    doc.InsertEvent(e);
  }
  ExportFacts(bridge_, doc, 0);
  const std::string text = ::FactsText(bridge_);

  TPrologBridge::TFrame frame;
  term_t args = bridge_.NewTermRefs(2);
  ASSERT_TRUE(PL_put_chars(args, PL_STRING | REP_UTF8, text.size(), text.data()));
  ASSERT_TRUE(bridge_.QueryFirst("test_reads_back", args, 2)) << text;
  // No source was added to the document, so begin, end and step make 3 and the 2000 events bring
  // the count to 2003.
  EXPECT_EQ(bridge_.TermText(args + 1), std::to_string(3 + kTexts));  // no camera
}

TEST(RunFacts, AFailedReadWritesNoFactsAndNotSuccess) {
  std::ostringstream out, err;
  TFactsOptions options;
  options.InputPath = "/nonexistent/avfacts/input.xml";
  options.WriteFacts = true;
  EXPECT_NE(RunFacts(options, out, err), 0);
  EXPECT_EQ(out.str(), "");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(err.str().rfind("Error: ", 0), 0u) << err.str();
}

}  // namespace
