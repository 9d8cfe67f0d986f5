#include "platform/conversions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsBlank(unsigned char c) { return c <= 32; }

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i]))) ++i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [sign] digits from s at i into an int64; false when no digit or when
// the value leaves the 64-bit range (callers then check the 32-bit range).
bool ReadInteger(const std::string& s, size_t& i, int64_t& out) {
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t first = i;
  uint64_t value = 0;
  while (i < s.size() && IsDigit(s[i])) {
    value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    if (value > (uint64_t{1} << 32)) return false;  // far outside 32 bits already
    ++i;
  }
  if (i == first) return false;
  out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return true;
}

// The whole text as a 32-bit integer; false when it is none.
bool ParseInt32(const std::string& text, int32_t& out) {
  size_t i = 0;
  SkipBlanks(text, i);
  int64_t value = 0;
  const bool ok = ReadInteger(text, i, value);
  SkipBlanks(text, i);
  if (!ok || i != text.size() || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  int32_t value = 0;
  if (!ParseInt32(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

int32_t StrToIntDef(const std::string& text, int32_t fallback) {
  int32_t value = 0;
  return ParseInt32(text, value) ? value : fallback;
}

double StrToFloat(const std::string& text) {
  // Accepted: blanks, [sign] digits [',' digits] [('e'|'E') [sign] digits],
  // blanks, with at least one digit in the mantissa. Anything else (hex,
  // "inf", "nan", a '.') is refused, unlike strtod.
  const auto fail = [&text]() -> double {
    throw EConvertError("'" + text + "' is not a valid floating point value");
  };
  size_t i = 0;
  SkipBlanks(text, i);
  std::string c_form;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') c_form += '-';
    ++i;
  }
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    c_form += text[i++];
    ++digits;
  }
  if (i < text.size() && text[i] == ',') {
    c_form += '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      c_form += text[i++];
      ++digits;
    }
  }
  if (digits == 0) return fail();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    c_form += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) c_form += text[i++];
    size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
      c_form += text[i++];
      ++exponent_digits;
    }
    if (exponent_digits == 0) return fail();
  }
  SkipBlanks(text, i);
  if (i != text.size()) return fail();
  double value = 0;
  const char* begin = c_form.data();
  const char* end = begin + c_form.size();
  if (*begin == '.' || (begin[0] == '-' && begin[1] == '.')) {
    // from_chars wants a digit before the point.
    c_form.insert(c_form[0] == '-' ? 1 : 0, "0");
    begin = c_form.data();
    end = begin + c_form.size();
  }
  const auto result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return fail();
  return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && IsBlank(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

bool AnsiSameText(const std::string& a, const std::string& b) {
  // ASCII only, whatever locale the engine may have set: bytes above 127 of
  // 8-bit texts compare as they are.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

int AnsiCompareStr(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t Atol(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A value past the 32-bit range stands at the range's end instead of
  // wrapping: -length 4294967336 is a long limit, not one of 40 ms, and
  // -built_in 4294967296 names no text instead of the first one.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    value = value * 10 + (text[i++] - '0');
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}
