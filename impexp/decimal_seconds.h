#pragma once
// Times written as decimal seconds in foreign files (transcripts, annotations,
// diarization timelines), turned into whole units without going through a
// binary floating point value, so that 1.13 s is 1130 ms and not 1129.

#include <cstddef>
#include <cstdint>
#include <string>

/// A decimal number as written: sign, mantissa digits and the place of the
/// decimal point among them (after applying any exponent).
struct TDecimal {
  bool Negative = false;
  std::string Digits;    // every mantissa digit, separator removed
  int64_t PointPos = 0;  // digits before the point; may be negative or beyond Digits
};

/// Reads the longest number at text[begin]: [sign] digits [separator digits]
/// [(e|E) [sign] digits], at least one mantissa digit. An exponent without
/// digits is not part of the number. Returns the index after the number, or
/// begin when there is no number there.
size_t ReadDecimal(const std::string& text, size_t begin, char separator, TDecimal& out);

enum class TRounding { Truncate, Nearest };  // Nearest: halves away from zero

/// The number times 10^digits as an integer, truncated toward zero or rounded;
/// false when its magnitude exceeds 10^18.
bool ScaleDecimal(const TDecimal& number, int digits, TRounding rounding, int64_t& out);

/// Seconds to milliseconds in the 32-bit range; false when out of range.
bool DecimalToMilliseconds(const TDecimal& seconds, TRounding rounding, int32_t& ms);
