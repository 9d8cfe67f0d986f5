/*
 * Checks parsing and the conversion to milliseconds on literal texts: how many characters belong
 * to the number, then the exact value or the refusal. Further cases cover texts that hold no
 * number and a comma as separator.
 */
#include "impexp/decimal_seconds.h"

#include <gtest/gtest.h>

#include <string>

// 2147483.647 is the largest time that fits, while the negative side reaches one millisecond
// further. Exponents past the reader's cap must still end out of range, or at 0 when they are
// negative or the mantissa is zero.
TEST(DecimalSeconds, ReadsAndScalesExactly) {
  static const struct {
    const char* text;
    size_t used;  // characters of the number
    TRounding rounding;
    bool in_range;
    int32_t ms;
  } kCases[] = {
      {"1.13", 4, TRounding::Truncate, true, 1130},
      {"2.41", 4, TRounding::Truncate, true, 2410},
      {"0.0005", 6, TRounding::Truncate, true, 0},
      {"0.0005", 6, TRounding::Nearest, true, 1},
      {"0.0004999", 9, TRounding::Nearest, true, 0},
      {"-0.0015", 7, TRounding::Nearest, true, -2},
      {"-1.9999", 7, TRounding::Truncate, true, -1999},
      {"1.5e3", 5, TRounding::Truncate, true, 1500000},
      {"15E-1", 5, TRounding::Truncate, true, 1500},
      {"1.5e", 3, TRounding::Truncate, true, 1500},
      {"1.5x", 3, TRounding::Truncate, true, 1500},
      {".5", 2, TRounding::Truncate, true, 500},
      {"7.", 2, TRounding::Truncate, true, 7000},
      {"000000000000000000000012", 24, TRounding::Truncate, true, 12000},
      {"2147483.647", 11, TRounding::Truncate, true, 2147483647},
      {"2147483.648", 11, TRounding::Truncate, false, 0},
      {"-2147483.648", 12, TRounding::Truncate, true, -2147483647 - 1},
      {"1e999999999999", 14, TRounding::Truncate, false, 0},
      {"1e-999999999999", 15, TRounding::Nearest, true, 0},
      {"0e999999999999", 14, TRounding::Truncate, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TDecimal d;
    EXPECT_EQ(ReadDecimal(c.text, 0, '.', d), c.used);
    int32_t ms = 0;
    EXPECT_EQ(DecimalToMilliseconds(d, c.rounding, ms), c.in_range);
    // On refusal the output is not set, so there is no value to compare.
    if (c.in_range) {
      EXPECT_EQ(ms, c.ms);
    }
  }
}

TEST(DecimalSeconds, NoNumber) {
  for (const char* text : {"", "-", "+.", ".", "e5", "x1"}) {
    SCOPED_TRACE(text);
    TDecimal d;
    // The start index comes back even when a sign or separator was passed before the digits turned
    // out to be missing.
    EXPECT_EQ(ReadDecimal(text, 0, '.', d), 0u);
  }
  TDecimal d;
  EXPECT_EQ(ReadDecimal("1,5", 0, ',', d), 3u);
  int32_t ms = 0;
  ASSERT_TRUE(DecimalToMilliseconds(d, TRounding::Truncate, ms));
  EXPECT_EQ(ms, 1500);
}
