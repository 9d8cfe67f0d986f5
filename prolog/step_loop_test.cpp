/*
 * Runs RunStepLoop against small rule bases written by each test and compares the grid points it
 * asked for and the events it made. The tests share one started engine, so SetUp has to clear the
 * clauses of the test before; Rules then adds the test's own, and RunStepLoop comes last. The
 * main_step of SetUp notes its time as a test_called fact and passes on to test_answer, which has
 * clauses only where a test wants an answer. Called reads those facts back, and Events prints the
 * document.
 */
#include "prolog/step_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/error.h"
#include "platform/conversions.h"
#include "prolog/prolog_bridge.h"
#include "prolog/test_bridge.h"

namespace {

/// Each test gives the rule base's predicates its own clauses; main_step
/// records every grid point it is called for.
class StepLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dynamic declaration makes a predicate without clauses fail instead of raising an
    // existence error; the forall then empties each one, facts noted by an earlier test included.
    bridge_.CallText(
        "dynamic((init/0, begin/1, end/1, step/1, setup_events/1, main_step/2,"
        " test_called/1, test_answer/2, test_calls/1)),"
        "forall(member(H, [init, begin(_), end(_), step(_), setup_events(_), main_step(_,_),"
        " test_called(_), test_answer(_,_), test_calls(_)]), retractall(H))");
    bridge_.AssertText("init");
    // The time is noted before test_answer is tried, so points without an answer, or whose answer
    // throws, are counted too.
    bridge_.AssertText("main_step(T, A) :- assertz(test_called(T)), test_answer(T, A)");
    // findall gives an empty list when nothing was noted, so the query in Called succeeds even
    // then.
    bridge_.AssertText("test_calls(L) :- findall(T, test_called(T), L)");
  }

  /// Rule-base clauses of the test, asserted in order.
  void Rules(const std::vector<std::string>& clauses) {
    for (const auto& c : clauses) bridge_.AssertText(c);
  }

  /// The grid points main_step was called for, in call order.
  std::vector<std::string> Called() {
    TPrologBridge::TFrame frame;
    term_t list = bridge_.NewTermRefs(1);
    EXPECT_TRUE(bridge_.QueryFirst("test_calls", list, 1));
    std::vector<std::string> out;
    for (term_t t : bridge_.ListItems(list)) out.push_back(bridge_.TermText(t));
    return out;
  }

  /// The output document as lines "Type@Time: name=value ...".
  static std::vector<std::string> Events(const TImpExp& doc) {
    std::vector<std::string> out;
    for (const ee::TEvent* e : doc.Events) {
      std::string line = doc.EventTypes.at(e->Type).Name + "@" + std::to_string(e->Time) + ":";
      for (const auto& p : e->Parameters) line += " " + p.Name + "=" + p.Value;
      EXPECT_EQ("", e->Text);
      out.push_back(line);
    }
    return out;
  }

  TPrologBridge& bridge_ = TestBridge();
  TImpExp output_;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(StepLoop, CallsMainStepOncePerGridPointBelowTheEnd) {
  Rules({"begin(0)", "end(100)", "step(40)"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ((Lines{"0", "40", "80"}), Called());
  EXPECT_EQ(Lines{}, Events(output_));
  EXPECT_TRUE(output_.EventTypes.empty());
}

TEST_F(StepLoop, OnlyTheFirstAnswerOfTheGridFactsCounts) {
  Rules({"begin(10)", "begin(0)", "end(30)", "end(1000)", "step(10)", "step(1)"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ((Lines{"10", "20"}), Called());
}

TEST_F(StepLoop, DefaultsWithoutGridFacts) {
  // begin 0, end 0: no grid point at all.
  RunStepLoop(bridge_, output_);
  EXPECT_EQ(Lines{}, Called());
}

TEST_F(StepLoop, EndNotAboveBeginMakesNoStep) {
  // Set-up is asked before the loop tests 50 < 50, so its event comes even without a grid point.
  Rules({"begin(50)", "end(50)", "step(10)", "setup_events([(a, 1)])"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ(Lines{}, Called());
  EXPECT_EQ(Lines{"Setup@0: a=1"}, Events(output_));
}

TEST_F(StepLoop, AnswersBecomeOutputEventsAtTheirGridTime) {
  // At 40 and 160 no clause matches, so there is no event; the empty list at 80 gives an event
  // without parameters. In the last list flag and f(x) add nothing, while (a, b, c) is the pair of
  // a and (b, c), and g(1, 2) counts as a pair too.
  Rules({"begin(0)", "end(200)", "step(40)", "test_answer(0, [(camera, 2), ('EffectL1', 'PIPL1')])",
         "test_answer(80, [])", "test_answer(120, [(camera, 3), flag, (a, b, c), f(x), g(1, 2)])"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ((Lines{"0", "40", "80", "120", "160"}), Called());
  EXPECT_EQ(
      (Lines{"Output@0: camera=2 EffectL1=PIPL1", "Output@80:", "Output@120: camera=3 a=b,c 1=2"}),
      Events(output_));
  ASSERT_EQ(1u, output_.EventTypes.size());
  EXPECT_EQ("Output", output_.EventTypes[0].Name);
}

TEST_F(StepLoop, SetupEventComesFirstAtTimeZero) {
  Rules({"begin(0)", "end(3)", "step(1)", "setup_events([('Key', value), (n, 0.5), (s, \"text\")])",
         "test_answer(0, [(camera, 1)])"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ((Lines{"Setup@0: Key=value n=0.5 s=text", "Output@0: camera=1"}), Events(output_));
  ASSERT_EQ(2u, output_.EventTypes.size());
  EXPECT_EQ("Setup", output_.EventTypes[0].Name);
  EXPECT_EQ("Output", output_.EventTypes[1].Name);
}

TEST_F(StepLoop, EmptySetupAnswerStillGivesTheEvent) {
  Rules({"setup_events([])"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ(Lines{"Setup@0:"}, Events(output_));
}

TEST_F(StepLoop, RuleBaseMayReplaceTheGridDuringInit) {
  // With the plain init fact still first, the call would succeed there and never reach the clause
  // below.
  bridge_.CallText("retractall(init)");
  Rules({"begin(0)", "end(10)", "step(5)",
         "init :- retractall(end(_)), assertz(end(20)), fail"});  // a failing init is no error
  RunStepLoop(bridge_, output_);
  EXPECT_EQ((Lines{"0", "5", "10", "15"}), Called());
}

TEST_F(StepLoop, RefusesAStepThatIsNotPositive) {
  for (const char* step : {"step(0)", "step(-40)"}) {
    SCOPED_TRACE(step);
    // Clears the step fact of the round before, whose answer would otherwise be taken first.
    SetUp();
    Rules({"begin(0)", "end(100)", step});
    try {
      RunStepLoop(bridge_, output_);
      FAIL() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ("Time step is not positive!", e.what());
    }
    EXPECT_EQ(Lines{}, Called());
  }
}

TEST_F(StepLoop, GridValuesMustBe32BitIntegers) {
  // 2147483648 is one above the largest int32_t.
  for (const char* end : {"end(1.5)", "end(abc)", "end(2147483648)"}) {
    SCOPED_TRACE(end);
    SetUp();
    Rules({end});
    EXPECT_THROW(RunStepLoop(bridge_, output_), EConvertError);
  }
}

// The last grid point below a 32-bit end is followed by no wrapped-around
// negative point: the loop ends.
TEST_F(StepLoop, GridEndsAtThe32BitLimit) {
  // After 1073741824 the next point would be 2147483648, above the 32-bit maximum, so the loop
  // breaks off.
  Rules({"begin(0)", "end(2147483647)", "step(1073741824)"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ((Lines{"0", "1073741824"}), Called());

  SetUp();
  // Here the next point, 2147483647, still fits, and the plain t < end test stops the loop.
  Rules({"begin(2147483646)", "end(2147483647)", "step(1)"});
  RunStepLoop(bridge_, output_);
  EXPECT_EQ(Lines{"2147483646"}, Called());
}

TEST_F(StepLoop, MalformedAnswersAreTypeErrors) {
  static const char* const kAnswers[] = {"5", "[5]",    "[(a, 1) | _]", "[(a, 1) | x]",
                                         "_", "[\"s\"]"};
  for (const char* answer : kAnswers) {
    SCOPED_TRACE(answer);
    SetUp();
    Rules({"end(1)", std::string("test_answer(0, ") + answer + ")"});
    EXPECT_THROW(RunStepLoop(bridge_, output_), PlTypeError);
  }
  // An event is inserted only after its whole list was read, so a list that fails halfway leaves
  // nothing.
  EXPECT_EQ(Lines{}, Events(output_));
}

TEST_F(StepLoop, ExceptionsOfTheRuleBaseEndTheLoop) {
  Rules({"end(100)", "step(10)", "test_answer(20, _) :- throw(stop_here)"});
  EXPECT_THROW(RunStepLoop(bridge_, output_), PlException);
  EXPECT_EQ((Lines{"0", "10", "20"}), Called());
}

// A long recording answers at a great many grid points; the texts of the
// answers must not pile up in the engine (it aborts the process when they
// do, after about a million texts).
TEST_F(StepLoop, LongRunsLeaveNoAnswerTextsBehind) {
  // Eight pairs at 100000 points make 1.6 million names and values, above the engine's limit.
  Rules({"end(100000)", "step(1)",
         "test_answer(T, [(c, T), (a, 1), (b, 2), (d, x), (e, y), (f, z), (g, 3), (h, 4)])"});
  bridge_.CallText("retractall(main_step(_, _)), assertz((main_step(T, A) :- test_answer(T, A)))");
  buf_mark_t before, after;
  PL_mark_string_buffers(&before);
  RunStepLoop(bridge_, output_);
  PL_mark_string_buffers(&after);
  EXPECT_EQ(before, after);
  ASSERT_EQ(100000u, output_.Events.size());
  EXPECT_EQ("99999", output_.Events.back()->Parameters.at(0).Value);
}
