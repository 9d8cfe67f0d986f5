#include "prolog/prolog_bridge.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "prolog/prolog_sources.h"
#include "prolog/test_bridge.h"

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer run-time, whose header not every compiler ships.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes of the heap in use now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Parses text as a term in the current frame (the way a rule base answers).
term_t Term(TPrologBridge& bridge, const std::string& text) {
  term_t t = bridge.NewTermRefs(1);
  EXPECT_TRUE(PL_put_term_from_chars(t, REP_UTF8, text.size(), text.c_str())) << text;
  return t;
}

// The answer of a query for X in goal_text, e.g. "X = foo".
std::string Answer(TPrologBridge& bridge, const std::string& name, const std::string& clause) {
  bridge.AssertText(clause);
  TPlFrame frame;
  term_t arg = bridge.NewTermRefs(1);
  if (!bridge.QueryFirst(name, arg, 1)) return "<no solution>";
  return bridge.TermText(arg);
}

}  // namespace

TEST(SplitClauses, CutsAtLowercaseLineStarts) {
  static const struct {
    const char* text;
    std::vector<std::string> clauses;
  } kCases[] = {
      {"", {}},
      {"\n\n  % 1 2 3\n", {}},
      // A comment line is text like any other: the clause starts at "c".
      {"% comment\nfoo.\n", {"comment\n", "foo.\n"}},
      {"a.", {"a."}},
      {"\n\n  a.\nb.\n", {"a.\n", "b.\n"}},
      {"a :-\n    b,\n    c.\n\n\nd(X) :- X > 1.\n",
       {"a :-\n    b,\n    c.\n\n\n", "d(X) :- X > 1.\n"}},
      // Continuation lines that start with white space, punctuation, an
      // uppercase letter or a digit belong to the clause before.
      {"p([\n1,\nX|\n_]) :- q(X).\nr.", {"p([\n1,\nX|\n_]) :- q(X).\n", "r."}},
      // A lowercase letter mid-line starts nothing.
      {"a :- b, c.  d.\ne.", {"a :- b, c.  d.\n", "e."}},
      // Only a to z count as lowercase: no clause starts at the accented letter.
      {"a.\n\xc3\xa9t\xc3\xa9.\n", {"a.\n\xc3\xa9t\xc3\xa9.\n"}},
      {"A.\nB\nc.", {"c."}},
      {"x.\r\ny.\r\n", {"x.\r\n", "y.\r\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.clauses, SplitClauses(c.text));
  }
}

TEST(PrologSources, HoldsOneBuiltInText) {
  TPrologSources sources;
  EXPECT_EQ(1u, sources.Count());
  EXPECT_NE(nullptr, sources.Get(0));
  EXPECT_EQ(nullptr, sources.Get(1));
  EXPECT_EQ(nullptr, sources.Get(-1));
}

TEST(PrologSources, EveryBuiltInClauseParsesAndAssertsAsDynamic) {
  TPrologBridge& bridge = TestBridge();
  TPrologSources sources;
  const std::vector<std::string> clauses = SplitClauses(sources.Get(0));
  TPlFrame frame;
  // Parsing reads the first clause of a text and ignores the rest, so a
  // clause that does not start a line in the first column would be lost
  // without a word: each clause text must hold exactly one clause.
  bridge.AssertText(
      "avtest_one_clause(Text) :- "
      "setup_call_cleanup(open_string(Text, S), "
      "(read_term(S, _, []), read_term(S, End, [])), close(S)), End == end_of_file");
  for (const std::string& clause : clauses) {
    SCOPED_TRACE(clause);
    TPlFrame check;
    term_t text = bridge.NewTermRefs(1);
    ASSERT_TRUE(PL_put_chars(text, PL_STRING | REP_UTF8, clause.size(), clause.c_str()));
    EXPECT_TRUE(bridge.QueryFirst("avtest_one_clause", text, 1)) << "more than one clause";
    EXPECT_NO_THROW(bridge.AssertText(clause));
  }
  // Every head of the built-in text is now a dynamic predicate of user.
  for (const std::string& clause : clauses) {
    SCOPED_TRACE(clause);
    TPlFrame step;
    term_t args = bridge.NewTermRefs(2);
    term_t clause_term = bridge.NewTermRefs(1);
    ASSERT_TRUE(PL_put_term_from_chars(clause_term, REP_UTF8, clause.size(), clause.c_str()));
    // Head of (H :- B) or the fact itself, then its name and arity.
    term_t head = bridge.NewTermRefs(1);
    if (PL_is_functor(clause_term, PL_new_functor(PL_new_atom(":-"), 2)))
      ASSERT_TRUE(PL_get_arg(1, clause_term, head));
    else
      ASSERT_TRUE(PL_put_term(head, clause_term));
    ASSERT_TRUE(PL_put_term(args, head));
    ASSERT_TRUE(PL_put_atom_chars(args + 1, "dynamic"));
    EXPECT_TRUE(bridge.QueryFirst("predicate_property", args, 2));
  }
}

TEST(PrologBridge, AssertAndQueryFirstGiveTheFirstSolution) {
  TPrologBridge& bridge = TestBridge();
  bridge.AssertText("colour(red).\n");
  bridge.AssertText("colour(green).");
  TPlFrame frame;
  term_t arg = bridge.NewTermRefs(1);
  ASSERT_TRUE(bridge.QueryFirst("colour", arg, 1));
  EXPECT_EQ("red", bridge.TermText(arg));
  // A fresh argument that no clause matches.
  term_t bound = bridge.NewTermRefs(1);
  ASSERT_TRUE(PL_put_atom_chars(bound, "blue"));
  EXPECT_FALSE(bridge.QueryFirst("colour", bound, 1));
}

TEST(PrologBridge, FailingGoalsAreNoError) {
  TPrologBridge& bridge = TestBridge();
  bridge.AssertText("never :- fail.");
  EXPECT_NO_THROW(bridge.CallText("never"));
  EXPECT_NO_THROW(bridge.CallText("fail"));
  TPlFrame frame;
  EXPECT_FALSE(bridge.QueryFirst("never", 0, 0));
}

TEST(PrologBridge, EngineErrorsBecomeMessages) {
  TPrologBridge& bridge = TestBridge();
  static const struct {
    const char* goal;
    const char* in_message;
  } kCases[] = {
      {"no_such_goal_at_all", "no_such_goal_at_all/0"},
      {"X is foo + 1", "Arithmetic: `foo/0' is not a function"},
      {"atom_length(X, Y)", "not sufficiently instantiated"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.goal);
    try {
      bridge.CallText(c.goal);
      ADD_FAILURE() << "no exception";
    } catch (const PlException& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.in_message)) << e.what();
    }
  }
  try {
    bridge.CallText("atom_length(1, a)");
    ADD_FAILURE() << "no exception";
  } catch (const PlTypeError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Type error")) << e.what();
  }
}

TEST(PrologBridge, UnknownProcedureNamesIt) {
  TPrologBridge& bridge = TestBridge();
  try {
    bridge.CallText("init_never_defined");
    FAIL() << "no exception";
  } catch (const PlException& e) {
    EXPECT_STREQ("call/1: Unknown procedure: init_never_defined/0", e.what());
    EXPECT_EQ(0u, e.TermText().find("error(existence_error(procedure,init_never_defined/0),"));
  }
}

TEST(PrologBridge, TextsThatDoNotParseRaiseSyntaxErrors) {
  TPrologBridge& bridge = TestBridge();
  for (const char* text : {"a(", "foo :- .", "x y z", "'open"}) {
    SCOPED_TRACE(text);
    try {
      bridge.AssertText(text);
      ADD_FAILURE() << "no exception";
    } catch (const PlException& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("Syntax error")) << e.what();
    }
    EXPECT_THROW(bridge.CallText(text), PlException);
  }
}

TEST(PrologBridge, AssertingAStaticPredicateIsAPermissionError) {
  TPrologBridge& bridge = TestBridge();
  try {
    bridge.AssertText("atom_length(a, 1)");
    FAIL() << "no exception";
  } catch (const PlException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("No permission")) << e.what();
  }
}

TEST(PrologBridge, TextsKeepTheirBytes) {
  TPrologBridge& bridge = TestBridge();
  // UTF-8 in, the same bytes out.
  EXPECT_EQ("\xc3\x89mile", Answer(bridge, "person_a", "person_a('\xc3\x89mile')."));
  EXPECT_EQ("\xe2\x82\xac", Answer(bridge, "person_b", "person_b('\xe2\x82\xac')."));
  // Not UTF-8: each byte is one Latin-1 character, not dropped.
  EXPECT_EQ("\xc3\x89mile", Answer(bridge, "person_c", "person_c('\xc9mile')."));
}

TEST(PrologBridge, TermTextForms) {
  TPrologBridge& bridge = TestBridge();
  static const struct {
    const char* term;
    const char* text;
  } kCases[] = {
      {"'Camera'", "Camera"},
      {"'with blank'", "with blank"},
      {"42", "42"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"\"str\"", "str"},
      {"`codes`", "codes"},
      {"[a, b]", "ab"},
      {"[f(x), 1]", "[f(x),1]"},
      {"(b, c)", "b,c"},
      {"f('A', x)", "f(A,x)"},
      {"[]", ""},
      {"'[]'", "[]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.term);
    TPlFrame frame;
    EXPECT_EQ(c.text, bridge.TermText(Term(bridge, c.term)));
  }
}

TEST(PrologBridge, TermTextGivesItsBufferBack) {
  // A text is read per answer pair and step; none may stay behind.
  TPrologBridge& bridge = TestBridge();
  TPlFrame frame;
  term_t text = bridge.NewTermRefs(1);
  const std::string big(10000, 'x');
  ASSERT_TRUE(PL_put_chars(text, PL_STRING | REP_UTF8, big.size(), big.c_str()));
  ASSERT_EQ(big, bridge.TermText(text));
  const size_t before = HeapInUse();
  for (int i = 0; i < 2000; ++i) bridge.TermText(text);
  // 2000 kept buffers would be 20 MB.
  EXPECT_LT(HeapInUse(), before + 2000000);
}

TEST(PrologBridge, TermTextRefusesTermsNestedTooDeeplyToWrite) {
  // The engine's writer recurses on the C stack; a rule file's answer must
  // end the run with one line, not with a crash.
  TPrologBridge& bridge = TestBridge();
  TPlFrame frame;
  const auto nested = [&bridge](int depth) {  // f(f(...f(x)...))
    term_t t = bridge.NewTermRefs(1);
    EXPECT_TRUE(PL_put_atom_chars(t, "x"));
    const functor_t f = PL_new_functor(PL_new_atom("f"), 1);
    for (int i = 0; i < depth; ++i) EXPECT_TRUE(PL_cons_functor(t, f, t));
    return t;
  };
  EXPECT_EQ(9999u * 3 + 1, bridge.TermText(nested(9999)).size());
  try {
    bridge.TermText(nested(40000));
    FAIL() << "wrote a term nested 40,000 levels deep";
  } catch (const PlException& e) {
    EXPECT_STREQ("Not enough resources: term_depth", e.what());
  }
  // A long list is no deep nesting: the writer walks its tail in a loop.
  term_t list = bridge.NewTermRefs(1);
  PL_put_nil(list);
  term_t head = bridge.NewTermRefs(1);
  for (int i = 0; i < 40000; ++i)
    ASSERT_TRUE(PL_put_atom_chars(head, "ab") && PL_cons_list(list, head, list));
  EXPECT_EQ(40000u * 3 + 1, bridge.TermText(list).size());  // [ab,ab,...]
}

TEST(PrologBridge, AnswerListReading) {
  TPrologBridge& bridge = TestBridge();
  {
    TPlFrame frame;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ((Pairs{{"camera", "3"}, {"a", "b,c"}}),
              bridge.ReadAnswerList(Term(bridge, "[(camera, 3), flag, (a, b, c)]")));
    EXPECT_EQ((Pairs{{"Camera", "2"}, {"EffectL1", "PIPL1"}, {"k", "f(x)"}}),
              bridge.ReadAnswerList(Term(
                  bridge, "[('Camera', 2), g(1), h(1,2,3), ('EffectL1', 'PIPL1'), k = f(x)]")));
    EXPECT_EQ(Pairs{}, bridge.ReadAnswerList(Term(bridge, "[]")));
  }
  static const struct {
    const char* answer;
    const char* message;
  } kBad[] = {
      {"5", "Type error: `list' expected, found `5' (an integer)"},
      {"[5]", "Type error: `compound' expected, found `5' (an integer)"},
      {"[(a, 1), \"s\"]", "Type error: `compound' expected, found `\"s\"' (a string)"},
      {"[(a, 1)|tail]", "Type error: `list' expected, found `tail' (an atom)"},
      {"foo", "Type error: `list' expected, found `foo' (an atom)"},
      {"_", "Arguments are not sufficiently instantiated"},
      {"[(a, 1)|_]", "Arguments are not sufficiently instantiated"},
      // The first fault in list order is the one reported.
      {"[5|b]", "Type error: `compound' expected, found `5' (an integer)"},
      {"[(a, 1), \"s\"|_]", "Type error: `compound' expected, found `\"s\"' (a string)"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.answer);
    TPlFrame frame;
    try {
      bridge.ReadAnswerList(Term(bridge, c.answer));
      ADD_FAILURE() << "no exception";
    } catch (const PlTypeError& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
}

// A cyclic answer is no list, as the engine's own type check says; a cyclic
// value is written in the form write/1 gives it.
TEST(PrologBridge, CyclicAnswers) {
  TPrologBridge& bridge = TestBridge();
  bridge.AssertText("test_cyclic_answer(L) :- L = [('Camera', 1)|L]");
  bridge.AssertText("test_cyclic_value([(camera, V), (f, F)]) :- V = [a|V], F = f(F, x)");
  {
    TPlFrame frame;
    term_t answer = bridge.NewTermRefs(1);
    ASSERT_TRUE(bridge.QueryFirst("test_cyclic_answer", answer, 1));
    try {
      bridge.ReadAnswerList(answer);
      ADD_FAILURE() << "no exception";
    } catch (const PlTypeError& e) {
      EXPECT_STREQ(
          "Type error: `list' expected, found `@(S_1,[S_1=[('Camera',1)|S_1]])' (a cyclic)",
          e.what());
    }
    EXPECT_THROW(bridge.ListItems(answer), PlTypeError);
  }
  TPlFrame frame;
  term_t answer = bridge.NewTermRefs(1);
  ASSERT_TRUE(bridge.QueryFirst("test_cyclic_value", answer, 1));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ((Pairs{{"camera", "@(S_1,[S_1=[a|S_1]])"}, {"f", "@(S_1,[S_1=f(S_1,x)])"}}),
            bridge.ReadAnswerList(answer));
}

TEST(PrologBridge, ListItemsWalksFirstToLast) {
  TPrologBridge& bridge = TestBridge();
  TPlFrame frame;
  std::vector<term_t> items = bridge.ListItems(Term(bridge, "[x, 2, \"three\"]"));
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ("x", bridge.TermText(items[0]));
  EXPECT_EQ("2", bridge.TermText(items[1]));
  EXPECT_EQ("three", bridge.TermText(items[2]));
}

class ConsultFileTest : public ::testing::Test {
 protected:
  // Writes a rule file under a fresh directory of the build tree.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string dir = std::string(AV_BINARY_DIR) + "/prolog_consult";
    std::string cmd = "mkdir -p '" + dir + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(ConsultFileTest, PathsWithBackslashesAndQuotesAreConsulted) {
  TPrologBridge& bridge = TestBridge();
  std::string plain = Write("slashes.pl", "from_slashes(yes).\n");
  std::string backslashed = plain;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  bridge.ConsultFile(backslashed);
  std::string quoted = Write("it's.pl", "from_quoted(yes).\n");
  bridge.ConsultFile(quoted);
  TPlFrame frame;
  term_t arg = bridge.NewTermRefs(1);
  EXPECT_TRUE(bridge.QueryFirst("from_slashes", arg, 1));
  EXPECT_TRUE(bridge.QueryFirst("from_quoted", arg, 1));
}

TEST_F(ConsultFileTest, MissingFileIsAnEngineException) {
  TPrologBridge& bridge = TestBridge();
  try {
    bridge.ConsultFile(std::string(AV_BINARY_DIR) + "/no/such/rules.pl");
    FAIL() << "no exception";
  } catch (const PlException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("does not exist")) << e.what();
  }
}

TEST_F(ConsultFileTest, ExceptionTextFallsBackWhenTheMessageCannotBeMade) {
  TPrologBridge& bridge = TestBridge();
  // A message whose translation itself raises: the fixed text stays.
  bridge.ConsultFile(Write("broken_message.pl",
                           ":- multifile prolog:message//1.\n"
                           "prolog:message(broken_message) --> { throw(inner) }.\n"));
  TPlFrame frame;
  EXPECT_EQ("[ERROR: Failed to generate message.  Internal error]\n",
            bridge.ExceptionText(Term(bridge, "broken_message")));
  EXPECT_EQ("Unknown message: hello", bridge.ExceptionText(Term(bridge, "hello")));
}
