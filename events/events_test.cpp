/*
 * Tests parameter lookup, the number conversions built on it, and the defaults and copying of the
 * event value types. Params builds a list from name and value pairs. Conversion cases run through
 * both the float and the integer reader, since the second relies on the first.
 */
#include "events/events.h"

#include <gtest/gtest.h>

#include "platform/conversions.h"

namespace {
ee::TParameters Params(std::initializer_list<ee::TParameter> list) { return ee::TParameters(list); }
}  // namespace

TEST(Parameters, FindTakesTheFirstMatchIgnoringCase) {
  ee::TParameters p = Params({{"Person", "anna"}, {"PERSON", "bob"}, {"CAMERA", "2"}});
  ASSERT_NE(nullptr, p.FindParameter("person"));
  EXPECT_EQ("anna", p.FindParameter("person")->Value);
  // Prefix and name are joined before comparing: "Cam" and "era" make "Camera", which matches
  // "CAMERA".
  ASSERT_NE(nullptr, p.FindParameter("era", "Cam"));
  EXPECT_EQ("2", p.FindParameter("era", "Cam")->Value);
  EXPECT_EQ(nullptr, p.FindParameter("Camera", "X"));
  // The whole name has to match, so the beginning of "Person" finds nothing.
  EXPECT_EQ(nullptr, p.FindParameter("Pers"));
  p.FindParameter("camera")->Value = "3";  // the mutable lookup returns the element itself
  EXPECT_EQ("3", p[2].Value);
}

TEST(Parameters, NumberConversions) {
  static const struct {
    const char* value;
    bool ok;
    float f;
    int32_t i;
  } kCases[] = {
      {"2.9", true, 2.9f, 2},   {"-2,9", true, -2.9f, -2}, {"7", true, 7, 7},
      {"0.75", true, 0.75f, 0}, {"-0.5", true, -0.5f, 0},  {" 3 ", true, 3, 3},
      {"abc", false, 0, 0},     {"", false, 0, 0},         {"1.2.3", false, 0, 0},
      {"1e40", false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const ee::TParameters p = Params({{"X", c.value}});
    // 99 is the expected result of no case, so an output that was not written shows up.
    float f = 99;
    int32_t i = 99;
    if (c.ok) {
      EXPECT_TRUE(p.GetFloatParameter("x", f));
      EXPECT_FLOAT_EQ(c.f, f);
      EXPECT_TRUE(p.GetIntParameter("x", i));
      EXPECT_EQ(c.i, i);
    } else {
      EXPECT_THROW(p.GetFloatParameter("x", f), EConvertError);
      EXPECT_THROW(p.GetIntParameter("x", i), EConvertError);
    }
  }
  const ee::TParameters none;
  float f = 99;
  int32_t i = 99;
  EXPECT_FALSE(none.GetFloatParameter("x", f));
  EXPECT_FALSE(none.GetIntParameter("x", i));
  // An absent parameter is no error and leaves the output untouched.
  EXPECT_EQ(99, i);
}

TEST(Parameters, IntegerOutsideThirtyTwoBitsIsAConversionError) {
  // 3000000000 fits a float but lies beyond 2^31, so only the integer reader refuses it.
  // -2147483648 is the lowest accepted value.
  const ee::TParameters p = Params({{"Big", "3000000000"}, {"Low", "-2147483648"}});
  int32_t i = 0;
  EXPECT_THROW(p.GetIntParameter("Big", i), EConvertError);
  EXPECT_TRUE(p.GetIntParameter("Low", i));
  EXPECT_EQ(INT32_MIN, i);
}

TEST(EventClasses, DefaultsAndDeepCopies) {
  const ee::TEventTypeGroup g("Speaking", ee::kDefaultMeaning);
  EXPECT_EQ("State", g.Meaning);
  EXPECT_TRUE(g.Enabled);
  const ee::TEventType t("Head");
  EXPECT_EQ(0, t.Key);
  EXPECT_EQ(-1, t.Group);
  EXPECT_EQ(-1, t.GroupIndex);
  EXPECT_FALSE(t.CheckEndPoints);

  ee::TSecondaryKey sk;
  sk.Parameters = Params({{"A", "1"}});
  ee::TEventType original("T", 5, 1, 0, 3, Params({{"P", "v"}}), {sk});
  ee::TEventType copy = original;
  // The original is changed after copying, both directly and inside a secondary key, to show that
  // the copy shares neither parameter list.
  original.Parameters[0].Value = "changed";
  original.SecondaryKeys[0].Parameters[0].Value = "changed";
  EXPECT_EQ("v", copy.Parameters[0].Value);
  EXPECT_EQ("1", copy.SecondaryKeys[0].Parameters[0].Value);
}
