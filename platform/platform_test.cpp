/*
 * Pins down how key shortcuts, numbers, texts and paths are converted, and that the tick count
 * runs in milliseconds. Most tests walk a table of inputs with their expected results, and
 * SCOPED_TRACE or the streamed text names the row that failed. The refused inputs matter as much
 * as the accepted ones, since they fix where each parser stops. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/conversions.h"
#include "platform/fstools.h"
#include "platform/shortcuts.h"

TEST(ShortCut, TextsRoundTrip) {
  static const char* const kTexts[] = {"F1",
                                       "F2",
                                       "F3",
                                       "F12",
                                       "F24",
                                       "A",
                                       "Z",
                                       "0",
                                       "9",
                                       "Space",
                                       "Enter",
                                       "Esc",
                                       "Tab",
                                       "BkSp",
                                       "Ins",
                                       "Del",
                                       "Home",
                                       "End",
                                       "PgUp",
                                       "PgDn",
                                       "Left",
                                       "Up",
                                       "Right",
                                       "Down",
                                       "Num 5",
                                       "Shift+F2",
                                       "Ctrl+A",
                                       "Alt+X",
                                       "Shift+F12",
                                       "Ctrl+Alt+Del",
                                       "Shift+Ctrl+Alt+9"};
  // The comparison is exact, so a row has to be spelt just as ShortCutToText writes it, with the
  // modifiers in the order Shift, Ctrl, Alt.
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const int32_t code = TextToShortCut(text);
    EXPECT_NE(0, code);
    // A shortcut code fits in 16 bits; 0 is kept for texts that name no shortcut.
    EXPECT_GT(0x10000, code);
    EXPECT_EQ(text, ShortCutToText(code));
  }
}

// Goes through all nonzero 16-bit codes and skips those without a text. Reading back to the same
// code also proves that no two codes share a text, which would make one of them unreachable.
TEST(ShortCut, EveryProducedTextReadsBack) {
  for (int32_t code = 1; code <= 0xFFFF; ++code) {
    const std::string text = ShortCutToText(code);
    if (!text.empty()) {
      // ASSERT ends the test at the first mismatch; EXPECT could report thousands of them.
      ASSERT_EQ(code, TextToShortCut(text)) << text;
    }
  }
}

TEST(ShortCut, LooseFormsAndUnknownTexts) {
  EXPECT_EQ(TextToShortCut("F2"), TextToShortCut("f2"));
  EXPECT_EQ(TextToShortCut("Ctrl+A"), TextToShortCut("ctrl+a"));
  EXPECT_NE(TextToShortCut("F2"), TextToShortCut("Shift+F2"));
  // Letter case is forgiven but blanks are not: " F2" is refused, although StrToInt accepts blanks
  // around a number. A modifier without a key is no shortcut either.
  static const char* const kUnknown[] = {"",       "nonsense", "F0",  "F25",          "Ctrl+",
                                         "Shift+", "AA",       " F2", "Ctrl+Nothing", "Hyper+A"};
  for (const char* text : kUnknown) EXPECT_EQ(0, TextToShortCut(text)) << text;
  EXPECT_EQ("", ShortCutToText(0));
  EXPECT_EQ("", ShortCutToText(-5));
  // A bit above the low 16 makes the whole code invalid; it must not be masked off, which would
  // give "F2".
  EXPECT_EQ("", ShortCutToText(0x10000 | TextToShortCut("F2")));
}

TEST(Conversions, StrToInt) {
  // The rows around the 32-bit ends are refused by the range check after the digits are read. The
  // twenty-digit row is given up earlier, once the value passes 2^32, so the 64-bit sum cannot
  // overflow. In refused rows the value is not used.
  static const struct {
    const char* text;
    bool ok;
    int32_t value;
  } kCases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-7", true, -7},
      {"+7", true, 7},
      {" 12 ", true, 12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"1.5", false, 0},
      {"12a", false, 0},
      {"0x10", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(c.value, StrToInt(c.text));
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError);
      // No row expects -3, so getting it shows that the fallback was returned.
      EXPECT_EQ(-3, StrToIntDef(c.text, -3));
    }
  }
}

TEST(Conversions, StrToFloatUsesCommaAsDecimalSeparator) {
  // The refused rows fail at different steps: "3.5" and "1,2,3" leave text over after the number,
  // "," has no digit, "1e" has no exponent digits, and "1e999" is well formed but too large for a
  // double. "-,5" is accepted because a 0 is put before the point, giving "-0.5" for from_chars.
  static const struct {
    const char* text;
    bool ok;
    double value;
  } kCases[] = {
      {"3", true, 3},         {"3,5", true, 3.5},  {"-2,9", true, -2.9},  {",5", true, 0.5},
      {"-,5", true, -0.5},    {"5,", true, 5},     {"1,5E3", true, 1500}, {"2e-1", true, 0.2},
      {" 4,25 ", true, 4.25}, {"+1", true, 1},     {"3.5", false, 0},     {"", false, 0},
      {",", false, 0},        {"abc", false, 0},   {"1e", false, 0},      {"inf", false, 0},
      {"nan", false, 0},      {"0x1p3", false, 0}, {"1,2,3", false, 0},   {"1e999", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    if (c.ok)
      EXPECT_DOUBLE_EQ(c.value, StrToFloat(c.text));
    else
      EXPECT_THROW(StrToFloat(c.text), EConvertError);
  }
}

// Values outside the 32-bit range stand at its ends: a -length of 2^32 + 40
// used to become 40 ms.
TEST(Conversions, AtolStopsAtTheFirstOtherCharacter) {
  // The limit is applied after each digit, so a long run of digits stays at the end of the range
  // and cannot overflow. The negative limit is one larger, which lets -2147483648 through
  // unchanged. Without any digit the result is 0, not an error as in StrToInt.
  static const struct {
    const char* text;
    int32_t value;
  } kCases[] = {{"12", 12},
                {"  -34x", -34},
                {"+5", 5},
                {"abc", 0},
                {"", 0},
                {"-", 0},
                {"1.9", 1},
                {"\t\n7", 7},
                {"2147483647", INT32_MAX},
                {"-2147483648", INT32_MIN},
                {"4294967297", INT32_MAX},
                {"4294967336", INT32_MAX},
                {"2147483648", INT32_MAX},
                {"-2147483649", INT32_MIN},
                {"-4294967336", INT32_MIN},
                {"99999999999999999999999999x", INT32_MAX}};
  for (const auto& c : kCases) EXPECT_EQ(c.value, Atol(c.text)) << c.text;
}

TEST(Conversions, TextHelpers) {
  EXPECT_EQ("a b", Trim(" \t a b\r\n"));
  EXPECT_EQ("", Trim("   "));
  EXPECT_EQ("-12", IntToStr(-12));
  EXPECT_TRUE(AnsiSameText("Output", "oUTPUT"));
  EXPECT_FALSE(AnsiSameText("Output", "Outputs"));
  EXPECT_FALSE(AnsiSameText("\xC4", "\xE4"));  // 8-bit letters keep their case
  EXPECT_LT(AnsiCompareStr("a", "b"), 0);
  EXPECT_EQ(0, AnsiCompareStr("a", "a"));
  // Bytes are compared, so case counts here, unlike in AnsiSameText: "b" is 0x62 and "B" is 0x42.
  EXPECT_GT(AnsiCompareStr("b", "B"), 0);
}

TEST(FsTools, FileNameHelpers) {
  // In each row dir and name joined give path again; a path that ends in a delimiter has an empty
  // name.
  static const struct {
    const char* path;
    const char* dir;
    const char* name;
  } kCases[] = {
      {"C:\\recordings\\meeting7\\events.xml", "C:\\recordings\\meeting7\\", "events.xml"},
      {"events.xml", "", "events.xml"},
      {"C:events.xml", "C:", "events.xml"},
      {"a/b/c.xml", "", "a/b/c.xml"},  // a forward slash is no delimiter here
      {"*HUB*\\meeting7\\", "*HUB*\\meeting7\\", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.dir, ExtractFilePath(c.path));
    EXPECT_EQ(c.name, ExtractFileName(c.path));
  }
  EXPECT_EQ("a\\b", ExcludeTrailingBackslash("a\\b\\"));
  // Two backslashes at the end lose just one, so the result can still end in a backslash.
  EXPECT_EQ("a\\b\\", ExcludeTrailingBackslash("a\\b\\\\"));
  EXPECT_EQ("a/b", ExcludeTrailingBackslash("a/b"));
  EXPECT_EQ("a\\b\\c", ToBackslashes("a/b\\c"));
  EXPECT_EQ("a/b/c", ToForwardSlashes("a/b\\c"));
}

TEST(Clock, TickCountIsMilliseconds) {
  // Taken as unsigned because the signed count can jump from INT32_MAX to INT32_MIN between the
  // calls: from 0xFFFFFFFE to 3 the unsigned difference is still 5.
  const uint32_t a = static_cast<uint32_t>(TickCount());
  const uint32_t b = static_cast<uint32_t>(TickCount());
  EXPECT_LT(b - a, 1000u);  // unsigned difference: also right across a wrap
}
