/*
 * Checks the text conversion, the rounding and the time grid with plain tables, and the export
 * itself against a running Prolog engine. An engine test fills a TImpExp in memory, passes it to
 * ExportFacts and reads the asserted clauses back as quoted text, so that an atom and a number
 * that look alike can be told apart. Facts outlive the export that made them, so the fixture
 * removes the host's facts before each test. Where comparing texts would not do, a test asserts a
 * small Prolog predicate that does the check inside the engine and throws a term naming the case
 * that differs.
 */
#include "prolog/fact_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "events/error.h"
#include "prolog/prolog_bridge.h"
#include "prolog/test_bridge.h"

namespace {

// A frame lasts scale * 1000 / rate milliseconds, so rate 25 with scale 1 is 40 ms and rate 30000
// with scale 1001 is about 33.37 ms. length counts frames, while offset is in milliseconds.
TImpExp::TSource Source(int32_t camera, uint32_t rate, uint32_t scale, int32_t length = 0,
                        int32_t offset = 0) {
  TImpExp::TSource s;
  s.Camera = camera;
  s.Rate = rate;
  s.Scale = scale;
  s.Length = length;
  s.Offset = offset;
  return s;
}

// Type and Time are set before InsertEvent because the tests count on the document to order events
// by time; ExportFacts groups by type but does not sort.
void AddEvent(TImpExp& doc, int32_t type, int32_t time, ee::TParameters parameters = {}) {
  auto* e = new ee::TEvent;
  e->Type = type;
  e->Time = time;
  e->Parameters = std::move(parameters);
  doc.InsertEvent(e);
}

/// Each test starts from an engine without host facts.
class FactExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Event predicates are found by their prefix, since their names depend on the documents of
    // earlier tests. The catch is needed for event_static, which
    // StopsAtTheFirstFactTheEngineRefuses loads from a file: retractall raises a permission error
    // on a static predicate, and that would end the cleanup for the rest.
    bridge_.CallText(
        "forall(member(H, [camera(_,_,_), begin(_), end(_), step(_)]), retractall(H)),"
        "forall((current_predicate(N/2), sub_atom(N, 0, _, _, event_)),"
        "       (functor(H, N, 2), catch(retractall(H), _, true)))");
    // clause(Head, true) matches facts in the order they were asserted, and a predicate that does
    // not exist gives an empty list. ~q writes quotes where an atom needs them, so the atom '3.'
    // cannot pass for a number.
    bridge_.AssertText(
        "test_clauses_of(HeadText, Texts) :- term_to_atom(Head, HeadText),"
        " findall(S, (clause(Head, true), format(atom(S), '~q', [Head])), Texts)");
  }

  /// The clauses of one predicate, in order, as writeq prints them.
  std::vector<std::string> Clauses(const std::string& head) {
    TPrologBridge::TFrame frame;
    // args holds the head as an atom, which the helper parses; args + 1 receives the list of
    // clause texts.
    term_t args = bridge_.NewTermRefs(2);
    EXPECT_TRUE(PL_put_chars(args, PL_ATOM | REP_UTF8, head.size(), head.data()));
    EXPECT_TRUE(bridge_.QueryFirst("test_clauses_of", args, 2));
    std::vector<std::string> texts;
    for (term_t t : bridge_.ListItems(args + 1)) texts.push_back(bridge_.TermText(t));
    return texts;
  }

  TPrologBridge& bridge_ = TestBridge();
};

using Texts = std::vector<std::string>;

}  // namespace

TEST(PrologToken, ConvertsDocumentTexts) {
  // "Head.Move" is listed with both flags because only a type name loses its point. "Head (left)"
  // gets two underscores in a row, one for the blank and one for the parenthesis. Only a slash or
  // backslash brings quotes, so o'brien stays bare, and the backslashes inside the quotes are not
  // doubled.
  static const struct {
    const char* text;
    bool type_name;
    const char* token;
  } kCases[] = {
      {"Start speaking", true, "start_speaking"},
      {"Camera 1.5", false, "camera_1.5"},
      {"0,75", false, "0.75"},
      {"Head (left)", false, "head__left_"},
      {"[a]", false, "_a_"},
      {"C:\\Video\\a.avi", false, "'c:\\video\\a.avi'"},
      {"a/b", true, "'a/b'"},
      {"", false, "''"},
      {"", true, "''"},
      {"Head.Move", true, "head_move"},
      {"Head.Move", false, "head.move"},
      {"O'Brien", false, "o'brien"},
      {"\xC4rger", false, "\xC4rger"},  // only A to Z change case
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.token, PrologToken(c.text, c.type_name));
  }
}

TEST(RoundHalfAway, RoundsHalvesAwayFromZeroAndWraps) {
  // The last rows leave the 32-bit range and wrap modulo 2^32: 2147483648 becomes INT32_MIN, and
  // -2147483649 plus 2^32 is 2147483647, which is INT32_MAX.
  static const struct {
    double x;
    int32_t r;
  } kCases[] = {
      {2.5, 3},
      {-2.5, -3},
      {40.5, 41},
      {33.3666, 33},
      {2.4999, 2},
      {-0.4, 0},
      {-0.5, -1},
      {0, 0},
      {2147483647.0, 2147483647},
      {2147483648.0, INT32_MIN},
      {4294967296.0 + 7, 7},
      {-2147483649.0, INT32_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.r, RoundHalfAway(c.x));
  }
}

TEST(TimeGrid, FollowsTheSourcesAndTheLengthLimit) {
  using S = std::vector<TImpExp::TSource>;
  // With 1000 frames of 40 ms and an offset of 500 the end is 40000 + 500 = 40500. A limit of -1
  // compares as 4294967295, above that end, so it caps nothing. Rate 4000 gives a period of 0.25
  // ms, which rounds to 0 and is raised to 1. In the last two rows 2147483647 + 2000 stays
  // positive as unsigned, and 1000 - 5000 wraps to 4294963296.
  static const struct {
    const char* what;
    S sources;
    int32_t limit;
    uint32_t end, step;
  } kCases[] = {
      {"no sources", {}, 0, 0, 1},
      {"25 fps and 30000/1001", {Source(1, 25, 1), Source(2, 30000, 1001)}, 0, 0, 33},
      {"offset and length", {Source(1, 25, 1, 1000, 500)}, 0, 40500, 40},
      {"length caps the end", {Source(1, 25, 1, 1000, 500)}, 30000, 30000, 40},
      {"a longer limit caps nothing", {Source(1, 25, 1, 1000, 500)}, 50000, 40500, 40},
      {"a negative limit caps nothing", {Source(1, 25, 1, 1000, 500)}, -1, 40500, 40},
      {"latest end wins", {Source(1, 25, 1, 100), Source(2, 50, 1, 1000)}, 0, 20000, 20},
      {"period of 40.5 rounds up", {Source(1, 2000, 81)}, 0, 0, 41},
      {"periods rounding to 0", {Source(1, 4000, 1)}, 0, 0, 1},
      // Offset + duration wraps; the end is compared as unsigned.
      {"32-bit end", {Source(1, 1, 1, 2, INT32_MAX)}, 0, 2147485647u, 1000},
      {"negative offset", {Source(1, 1, 1, 1, -5000)}, 0, 4294963296u, 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TTimeGrid grid = ComputeTimeGrid(c.sources, c.limit);
    EXPECT_EQ(c.end, grid.End);
    EXPECT_EQ(c.step, grid.Step);
  }
}

TEST(TimeGrid, RefusesAFrameRateOfZero) {
  // Caught by hand because the message matters as well as the type. The valid first source shows
  // that a later one is checked too.
  try {
    ComputeTimeGrid({Source(1, 25, 1, 10), Source(2, 0, 1, 10)}, 0);
    FAIL() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ("Frame rate of a source is 0!", e.what());
  }
}

TEST_F(FactExport, SmallDocumentInOrder) {
  TImpExp doc;
  TImpExp::TSource cam2 = Source(2, 25, 1, 1000, 500);
  cam2.Width = 720;
  cam2.Height = 576;
  TImpExp::TSource cam3 = Source(3, 30000, 1001, 300);
  cam3.Width = 1920;
  cam3.Height = 1080;
  doc.Sources = {cam2, cam3};
  doc.EventTypes.emplace_back("Start speaking");
  doc.EventTypes.emplace_back("Head.Move");
  // No event uses this type, so the exporter skips it before it makes a predicate name.
  doc.EventTypes.emplace_back("Unused");
  // Times are added out of order (300 before 100, 1200 before 200) to show that the facts come out
  // by time within each type.
  AddEvent(doc, 1, 300, {{"Person", "Anna"}, {"X", "0,75"}, {"Camera", "Camera 1"}});
  AddEvent(doc, 0, 1200, {{"Person", "Anna"}});
  AddEvent(doc, 1, 100, {{"Value", ""}, {"Dir", "Head.Move"}});
  AddEvent(doc, 0, 200);

  // The first source ends at 40500 ms and the second at 10010 ms, so the limit of 30000 sets
  // end/1. The step is the shorter period, 33 against 40.
  ExportFacts(bridge_, doc, 30000);

  EXPECT_EQ((Texts{"camera(2,720,576)", "camera(3,1920,1080)"}), Clauses("camera(_,_,_)"));
  EXPECT_EQ(Texts{"begin(0)"}, Clauses("begin(_)"));
  EXPECT_EQ(Texts{"end(30000)"}, Clauses("end(_)"));
  EXPECT_EQ(Texts{"step(33)"}, Clauses("step(_)"));
  EXPECT_EQ((Texts{"event_start_speaking(200,[])", "event_start_speaking(1200,[(person,anna)])"}),
            Clauses("event_start_speaking(_,_)"));
  // The parameters keep the document's order, although the exporter builds each list from its last
  // element to its first. The value Head.Move keeps its point, while the type name of the same
  // text became head_move.
  EXPECT_EQ((Texts{"event_head_move(100,[(value,''),(dir,'head.move')])",
                   "event_head_move(300,[(person,anna),(x,0.75),(camera,camera_1)])"}),
            Clauses("event_head_move(_,_)"));
}

TEST_F(FactExport, NoSourcesGiveAnEmptyGrid) {
  TImpExp doc;
  // Without sources the end stays 0, and the step falls back to 1 so that it is never 0.
  ExportFacts(bridge_, doc, 0);
  EXPECT_EQ(Texts{}, Clauses("camera(_,_,_)"));
  EXPECT_EQ(Texts{"end(0)"}, Clauses("end(_)"));
  EXPECT_EQ(Texts{"step(1)"}, Clauses("step(_)"));
}

TEST_F(FactExport, GridEndIsWrittenAsSigned32Bit) {
  TImpExp doc;
  doc.Sources = {Source(1, 1, 1, 2, INT32_MAX)};
  ExportFacts(bridge_, doc, 0);
  // The unsigned end 2147485647 is cast to int32_t for the fact: 2147485647 - 4294967296 =
  // -2147481649.
  EXPECT_EQ(Texts{"end(-2147481649)"}, Clauses("end(_)"));
}

TEST_F(FactExport, FrameRateOfZeroAssertsNothing) {
  TImpExp doc;
  doc.Sources = {Source(1, 0, 1, 10)};
  doc.EventTypes.emplace_back("X");
  AddEvent(doc, 0, 1);
  // The grid is computed before the first assert, so the error leaves neither camera nor event
  // facts behind.
  EXPECT_THROW(ExportFacts(bridge_, doc, 0), TError);
  EXPECT_EQ(Texts{}, Clauses("camera(_,_,_)"));
  EXPECT_EQ(Texts{}, Clauses("event_x(_,_)"));
}

// Document texts reach the engine as one atom or one number each, never as
// code: a type name or value that looks like a clause stays a name.
TEST_F(FactExport, TextsNeverBecomeCode) {
  TImpExp doc;
  doc.EventTypes.emplace_back("a:-shell");
  doc.EventTypes.emplace_back("x:-halt;y");
  doc.EventTypes.emplace_back("p), halt, (q");
  AddEvent(doc, 0, 1200);
  AddEvent(doc, 1, 1200, {{"v", "x:-halt"}});
  AddEvent(doc, 2, 5);
  ExportFacts(bridge_, doc, 0);

  EXPECT_EQ(Texts{"'event_a:-shell'(1200,[])"}, Clauses("'event_a:-shell'(_,_)"));
  EXPECT_EQ(Texts{"'event_x:-halt;y'(1200,[(v,'x:-halt')])"}, Clauses("'event_x:-halt;y'(_,_)"));
  // "p), halt, (q" turns into one name: each comma becomes a point, and each blank or parenthesis
  // an underscore.
  EXPECT_EQ(Texts{"'event_p_._halt.__q'(5,[])"}, Clauses("'event_p_._halt.__q'(_,_)"));
  // Calling the facts runs nothing and leaves the engine running.
  bridge_.CallText("'event_x:-halt;y'(_, _), 'event_a:-shell'(_, _)");
  // Had the type name been read as a clause, "event_a:-shell" would have defined event_a. The
  // query throws in that case and succeeds otherwise.
  bridge_.CallText("current_predicate(event_a/_) -> throw(defined(event_a)) ; true");
  bridge_.CallText("current_predicate(event_x/_) -> throw(defined(event_x)) ; true");
}

// Which texts become numbers and which atoms: a token is a number exactly
// when the engine reads it alone as one number.
TEST_F(FactExport, EachTokenIsOneAtomOrOneNumber) {
  // The rows cover each way through MakeToken. 3 and 0,75 are read by the host; 1e2, 0x1F and
  // 16'FF go to the engine's reader. 2nd, 1.5e and 2'012 go there too, are refused and fall back
  // to atoms. 3. and 1%x are held back because the reader could stop before their end, and 1e-5-1
  // because of its second sign. +4 does not begin like a number, and 1/2 is marked by its slash.
  static const struct {
    const char* text;
    const char* written;
  } kCases[] = {
      {"anna", "anna"},
      {"Anna", "anna"},
      {"a", "a"},
      {"3", "3"},
      {"0.75", "0.75"},
      {"0,75", "0.75"},
      {"3,5", "3.5"},
      {"-4", "-4"},
      {"2nd", "'2nd'"},
      {"O'Brien", "'o\\'brien'"},
      {"x%y", "'x%y'"},
      {"C:\\Video\\a.avi", "'c:\\\\video\\\\a.avi'"},
      {"head.move", "'head.move'"},
      {"camera_1.5", "'camera_1.5'"},
      {"", "''"},
      {"Camera 1", "camera_1"},
      {"+4", "'+4'"},
      {"- 4", "'-_4'"},
      {"3.", "'3.'"},
      {"1.5e", "'1.5e'"},
      {"1%x", "'1%x'"},
      {"2\t", "'2\\t'"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8
      {"caf\xE9", "caf\xC3\xA9"},      // Latin-1: the same atom
      {"1e2", "100.0"},
      {"1.0Inf", "'1.0inf'"},
      {"0x1F", "31"},
      {"1_000", "1000"},
      {"1.0E10", "10000000000.0"},
      {"1e1000", "'1e1000'"},
      {"1234567890123456789", "1234567890123456789"},  // read by the engine
      {"a:-b", "'a:-b'"},
      {"1/2", "'1/2'"},
      {"X", "x"},
      {"_", "'_'"},
      {"[]", "'__'"},
      {"\"s\"", "'\"s\"'"},
      {"'q'", "'\\'q\\''"},
      {"f(X)", "f_x_"},
      {"0'a", "97"},
      {"a.b.", "'a.b.'"},
      {"0b101", "5"},
      {"0o17", "15"},
      {"16'FF", "255"},
      {"1e-5", "1.0e-5"},
      {"1.5E+3", "1500.0"},
      {"1.0e+0", "1.0"},
      {"0'{", "123"},
      {"0'ab", "'0\\'ab'"},
      {"1e-5-1", "'1e-5-1'"},
      {"1+{x}", "'1+{x}'"},
      {"1_000_000", "1000000"},
      {"2'012", "'2\\'012'"},
  };
  TImpExp doc;
  doc.EventTypes.emplace_back("T");
  // The index serves as the event time, so fact i belongs to case i. The text is used as both name
  // and value, since both must convert alike.
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    AddEvent(doc, 0, static_cast<int32_t>(i), {{kCases[i].text, kCases[i].text}});
  ExportFacts(bridge_, doc, 0);

  Texts facts = Clauses("event_t(_,_)");
  // Fatal, because the loop below indexes kCases by the position of a fact.
  ASSERT_EQ(sizeof kCases / sizeof kCases[0], facts.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    SCOPED_TRACE(kCases[i].text);
    std::string w = kCases[i].written;
    EXPECT_EQ("event_t(" + std::to_string(i) + ",[(" + w + "," + w + ")])", facts[i]);
  }
}

// The engine's reader recursed once per brace until the C stack overflowed,
// and read long integers in quadratic time: a text that can be no number
// never reaches it, nor does any text of more than 4096 characters.
TEST_F(FactExport, NestedAndLongTextsStayAtoms) {
  const std::string braces = "1+" + std::string(100000, '{') + "x" + std::string(100000, '}');
  // 1.000...0, of 4096 characters: a fraction, so that no big integer is made.
  const std::string longest = "1." + std::string(4094, '0');
  // The longest number accepted has 4096 characters, and one more digit or a sign in front makes
  // it an atom. The braces without "1+" fail earlier, as no digit follows their sign.
  static const struct {
    const char* what;
    std::string text;
    bool number;
  } kCases[] = {
      {"nested braces", braces, false},
      {"nested braces after a sign", "-" + braces.substr(2), false},
      {"4096 characters", longest, true},
      {"4097 characters", longest + "1", false},
      {"a sign and 4096 characters", "-" + longest, false},
      {"4097 digits", std::string(4097, '7'), false},
      {"a million digits", std::string(1000000, '9'), false},
  };
  TImpExp doc;
  doc.EventTypes.emplace_back("L");
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    AddEvent(doc, 0, static_cast<int32_t>(i), {{kCases[i].text, kCases[i].text}});
  ExportFacts(bridge_, doc, 0);
  // Name and value must be the same term. A difference throws with the index, which tells it apart
  // from a query that merely fails.
  bridge_.AssertText(
      "test_long_kind(I, Kind, Length) :- event_l(I, [(N, V)]),"
      " (N == V -> true ; throw(differs(I))),"
      " (number(V) -> Kind = number ; atom(V) -> Kind = atom ; Kind = other),"
      " atom_length(V, Length)");
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    SCOPED_TRACE(kCases[i].what);
    TPrologBridge::TFrame frame;
    // args is the case index going in; args + 1 and args + 2 receive the kind and the length.
    term_t args = bridge_.NewTermRefs(3);
    ASSERT_TRUE(PL_put_int64(args, static_cast<int64_t>(i)));
    ASSERT_TRUE(bridge_.QueryFirst("test_long_kind", args, 3));
    EXPECT_EQ(kCases[i].number ? "number" : "atom", bridge_.TermText(args + 1));
    // Only an atom keeps the length of its text. The number among the cases is 1.0 once read,
    // whatever the count of its zeros.
    if (!kCases[i].number) {
      EXPECT_EQ(std::to_string(kCases[i].text.size()), bridge_.TermText(args + 2));
    }
  }
}

// Plain decimal numbers are read by the host; they must be exactly the
// numbers the engine would read.
TEST_F(FactExport, PlainNumbersMatchTheEnginesReading) {
  // Most rows take the host's own path. 1234567890123456789 has 19 digits, one more than that path
  // accepts, and it goes to the engine with the two exponent forms. 9007199254740993.0 lies
  // between two doubles, so both readers must round it the same way.
  static const char* const kNumbers[] = {"0",
                                         "-0",
                                         "007",
                                         "123456789012345678",
                                         "-123456789012345678",
                                         "1234567890123456789",
                                         "0.1",
                                         "-0.0",
                                         "0.30000000000000004",
                                         "3.14159265358979323846264338327950288",
                                         "2.2250738585072014e-308",
                                         "1.7976931348623157",
                                         "123456789.987654321",
                                         "9007199254740993.0",
                                         "0.000000000000000000000000000001",
                                         "4.35",
                                         "1e5"};
  TImpExp doc;
  doc.EventTypes.emplace_back("N");
  // All events share time 0, so the comparison by position below needs events of equal time to
  // stay in the order they were added.
  for (const char* n : kNumbers) AddEvent(doc, 0, 0, {{"v", n}});
  ExportFacts(bridge_, doc, 0);
  // term_string lets the engine read the same text by itself. == then asks for an identical term,
  // so the integer 1 would not match the float 1.0.
  bridge_.AssertText(
      "test_all_read_alike(Texts) :- findall(V, event_n(_, [(v, V)]), Vs),"
      " forall(nth0(I, Texts, T), (nth0(I, Vs, V), term_string(R, T),"
      " (R == V -> true ; throw(differs(T, V, R)))))");
  // The texts go in as double-quoted strings, so they reach the helper unread and only term_string
  // parses them.
  std::string list = "test_all_read_alike([";
  for (size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i)
    list += std::string(i ? "," : "") + "\"" + kNumbers[i] + "\"";
  EXPECT_NO_THROW(bridge_.CallText(list + "])"));
}

TEST_F(FactExport, StopsAtTheFirstFactTheEngineRefuses) {
  // A rule file that defines an event predicate makes it static: assert/1
  // refuses it.
  const std::string path = std::string(AV_BINARY_DIR) + "/fact_export_static.pl";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs("event_static(0, []).\n", f);
  fclose(f);
  // Consulting the file defines event_static/2 as static, the name and arity that the type
  // "Static" exports to.
  bridge_.ConsultFile(path);

  TImpExp doc;
  doc.EventTypes.emplace_back("Before");
  doc.EventTypes.emplace_back("Static");
  doc.EventTypes.emplace_back("After");
  // The times are equal, so the order of assertion follows the type indexes alone: Before
  // succeeds, Static is refused and After is not reached.
  AddEvent(doc, 0, 1);
  AddEvent(doc, 1, 1);
  AddEvent(doc, 2, 1);
  try {
    ExportFacts(bridge_, doc, 0);
    FAIL() << "no error";
  } catch (const PlException& e) {
    // Looks for the kind of error in the term, so that some other engine error does not pass for
    // the refusal.
    EXPECT_NE(std::string::npos, e.TermText().find("permission_error")) << e.TermText();
  }
  // Facts asserted before the refused one stay; nothing after it is asserted.
  EXPECT_EQ(Texts{"event_before(1,[])"}, Clauses("event_before(_,_)"));
  EXPECT_EQ(Texts{}, Clauses("event_after(_,_)"));
}

// Documents whose values are all different outgrow the exporter's cache of
// tokens; the values past it arrive just the same.
TEST_F(FactExport, ManyDifferentValues) {
  // Each event brings two new values, so with the two names the cache reaches its 65536 entries
  // after 32767 events. The other events convert their values afresh.
  const int kEvents = 70000;
  TImpExp doc;
  doc.EventTypes.emplace_back("Many");
  for (int i = 0; i < kEvents; ++i)
    AddEvent(doc, 0, i, {{"V", "Value " + std::to_string(i)}, {"N", std::to_string(i) + ",5"}});
  ExportFacts(bridge_, doc, 0);
  // Value 12 must arrive as value_12 and "12,5" as the float 12.5. I + 0.5 is exact in a double,
  // so matching the fact directly is enough. A missing event throws its index.
  bridge_.AssertText(
      "test_many_ok(N) :- forall(between(0, N, I), ("
      "format(atom(V), 'value_~d', [I]), X is I + 0.5,"
      " (event_many(I, [(v, V), (n, X)]) -> true ; throw(missing(I)))))");
  // between/3 includes its upper bound, hence the last index and not the count.
  EXPECT_NO_THROW(bridge_.CallText("test_many_ok(" + std::to_string(kEvents - 1) + ")"));
}

// Event times go out as the document holds them, frames included; the grid
// is milliseconds all the same.
TEST_F(FactExport, FrameTimesAreNotConverted) {
  TImpExp doc;
  doc.TimeFormat = true;  // frames
  doc.Sources = {Source(1, 25, 1, 100)};
  doc.EventTypes.emplace_back("F");
  AddEvent(doc, 0, 75, {{"Camera", "1"}});
  ExportFacts(bridge_, doc, 0);
  // Frame 75 would be 3000 ms at 25 frames a second, but the fact keeps 75. The end is still 100 *
  // 40 = 4000 ms.
  EXPECT_EQ(Texts{"event_f(75,[(camera,1)])"}, Clauses("event_f(_,_)"));
  EXPECT_EQ(Texts{"end(4000)"}, Clauses("end(_)"));
  EXPECT_EQ(Texts{"step(40)"}, Clauses("step(_)"));
}
