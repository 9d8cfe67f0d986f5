/*
 * Checks how the driver reports failures and how it treats a bad command line and rule files. Most
 * cases go through FailureLine, which throws a given error and captures the line ReportFailure
 * writes for it. OneLine, the joining of multi-line messages, is also tested directly. The last
 * test needs the Prolog engine, which it gets from TestBridge.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "events/error.h"
#include "platform/conversions.h"
#include "prolog/prolog_bridge.h"
#include "prolog/test_bridge.h"

namespace {

// ReportFailure receives only the stream, so it must be called inside a handler, where it can get
// at the exception in flight. The throw copies error as its static type E; passing a base
// reference would slice off the derived type.
template <class E>
std::string FailureLine(const E& error, int* status = nullptr) {
  std::ostringstream err;
  int s;
  try {
    throw error;
  } catch (...) {
    s = ReportFailure(err);
  }
  if (status) *status = s;
  return err.str();
}

}  // namespace

TEST(FailureHandler, FourKindsInOrder) {
  int status = 0;
  EXPECT_EQ("Error: Could not open file!\n", FailureLine(TError("Could not open file!"), &status));
  EXPECT_EQ(kExitFailure, status);
  EXPECT_EQ("Prolog error: failed to initialise\n", FailureLine(PlError("failed to initialise")));
  EXPECT_EQ("Prolog exception: Unknown procedure: init/0\n",
            FailureLine(PlException("Unknown procedure: init/0", "t")));
  EXPECT_EQ("Prolog exception: Type error: `list' expected, found `5' (an integer)\n",
            FailureLine(PlTypeError("Type error: `list' expected, found `5' (an integer)", "t")));
  EXPECT_EQ("Prolog exception: d\n", FailureLine(PlDomainError("d", "t")));
  EXPECT_EQ("Prolog exception: v\n", FailureLine(PlTermvDomainError("v", "t")));
  // A conversion error is neither a document nor an engine error.
  EXPECT_EQ("Unknown Error\n", FailureLine(EConvertError("'1.5' is not a valid integer value")));
  // Standard exceptions have a what() text, but it is not printed; 42 shows that a thrown value of
  // no exception class is caught as well.
  EXPECT_EQ("Unknown Error\n", FailureLine(std::bad_alloc()));
  EXPECT_EQ("Unknown Error\n", FailureLine(std::logic_error("x")));
  EXPECT_EQ("Unknown Error\n", FailureLine(42));
}

TEST(FailureHandler, EngineMessagesBecomeOneLine) {
  // Each line break becomes one blank together with the indentation after it, so "\n ." turns into
  // " .". The blank after the full stop follows no break and stays.
  EXPECT_EQ("Prolog exception: Syntax error: Unexpected end of clause foo( ** here ** . \n",
            FailureLine(
                PlException("Syntax error: Unexpected end of clause\nfoo(\n** here **\n . ", "t")));
  EXPECT_EQ("Prolog exception: [ERROR: Failed to generate message.  Internal error]\n",
            FailureLine(PlException(kExceptionTextFallback, "t")));
}

// Two breaks in a row give two blanks, while a break at the end of the text gives none.
TEST(OneLine, LineBreaksAndTheirIndentation) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\nb", "a b"},
      {"a\n\tb\n    c", "a b c"},
      {"a\r\n  b", "a b"},
      {"trailing\n", "trailing"},
      {"trailing\n   ", "trailing"},
      {"two  blanks kept", "two  blanks kept"},
      {"a\n\nb", "a  b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, OneLine(c.in));
  }
}

TEST(RunProgram, UnknownArgumentPrintsUsageAndStartsNothing) {
  std::ostringstream out, err;
  const char* argv[] = {"prog name", "-input", "a.xml", "-x"};
  // The valid -input pair before "-x" does not help: usage goes to the normal output, yet the
  // status is a failure.
  EXPECT_EQ(kExitFailure, RunProgram(4, argv, out, err));
  EXPECT_EQ(UsageText("prog name"), out.str());
  EXPECT_EQ("", err.str());
}

// The built-in clauses are compiled with the engine's optimise flag, under
// which library(debug) drops assertion/1 and debug/3 from what is compiled;
// the rule files consulted after them must be compiled with the defaults.
TEST(LoadRules, RuleFilesAfterTheBuiltInTextKeepTheirAssertions) {
  TPrologBridge& bridge = TestBridge();
  const std::string file = ::testing::TempDir() + "assertion_rules.pl";
  {
    // The inner scope closes the stream, so the clauses are written out before LoadRules reads the
    // file.
    std::ofstream out(file);
    out << ":- use_module(library(debug)).\n"
           "user_check :- assertion(1 =:= 2).\n";
  }
  LoadRules(bridge, 0, {file});
  // 1 =:= 2 is false, so a kept assertion throws; a dropped one would let user_check succeed.
  EXPECT_THROW(bridge.CallText("user_check"), PlException);
}
