/*
 * Turns decimal text into scaled integers by working on the digit characters alone. ReadDecimal
 * collects the mantissa digits and folds the exponent into the point's position; ScaleDecimal
 * shifts that point and takes the digits before it, and DecimalToMilliseconds narrows the result
 * to 32 bits. A false return leaves the output argument untouched.
 */
#include "impexp/decimal_seconds.h"

#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps absurd exponents from growing loops; far beyond any 64-bit result.
constexpr int64_t kExponentCap = 1000000;

}  // namespace

size_t ReadDecimal(const std::string& text, size_t begin, char separator, TDecimal& out) {
  TDecimal d;
  size_t i = begin;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.Negative = text[i++] == '-';
  while (i < text.size() && IsDigit(text[i])) d.Digits += text[i++];
  d.PointPos = static_cast<int64_t>(d.Digits.size());
  if (i < text.size() && text[i] == separator) {
    ++i;
    while (i < text.size() && IsDigit(text[i])) d.Digits += text[i++];
  }
  if (d.Digits.empty()) return begin;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // A separate index, so that in "1.5e" or "1.5e+" the number still ends before the e.
    size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      int64_t exponent = 0;
      while (j < text.size() && IsDigit(text[j])) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (text[j] - '0');
        ++j;
      }
      d.PointPos += negative ? -exponent : exponent;
      i = j;
    }
  }
  out = d;
  return i;
}

bool ScaleDecimal(const TDecimal& number, int digits, TRounding rounding, int64_t& out) {
  const std::string& m = number.Digits;
  const int64_t n = static_cast<int64_t>(m.size());
  const int64_t shift = number.PointPos + digits;  // digits before the new point
  int64_t first = 0;
  while (first < n && m[first] == '0') ++first;
  // Zero is settled before the range check, so a huge exponent on it is no overflow.
  if (first == n) {
    out = 0;
    return true;
  }
  // At most 18 digits are left to take, which int64_t holds even after rounding up.
  if (shift - first > 18) return false;
  int64_t value = 0;
  for (int64_t i = first; i < shift; ++i) value = value * 10 + (i < n ? m[i] - '0' : 0);
  // Rounds the magnitude before the sign is applied: -0.0015 with 3 digits has shift 4, value 1
  // and a 5 next, giving -2.
  if (rounding == TRounding::Nearest && shift >= 0 && shift < n && m[shift] >= '5') ++value;
  out = number.Negative ? -value : value;
  return true;
}

bool DecimalToMilliseconds(const TDecimal& seconds, TRounding rounding, int32_t& ms) {
  int64_t value = 0;
  if (!ScaleDecimal(seconds, 3, rounding, value)) return false;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return false;
  ms = static_cast<int32_t>(value);
  return true;
}
