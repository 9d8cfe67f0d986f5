#pragma once
// Our stand-ins for the run-time library's text and number conversions.
// Conversions that fail throw EConvertError, which is deliberately neither a
// TError nor an engine exception: the driver reports it as "Unknown Error".

#include <cstdint>
#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

/// Whole decimal text with optional sign and surrounding blanks, in 32-bit
/// range; anything else throws EConvertError.
int32_t StrToInt(const std::string& text);
/// StrToInt, or fallback when the text is no integer.
int32_t StrToIntDef(const std::string& text, int32_t fallback);
/// Decimal number whose decimal separator is ","; throws EConvertError.
double StrToFloat(const std::string& text);
std::string IntToStr(int64_t value);
/// Removes leading and trailing blanks and control characters (codes <= 32).
std::string Trim(const std::string& text);
/// Equal without regard to letter case (ASCII).
bool AnsiSameText(const std::string& a, const std::string& b);
/// Byte-wise comparison: <0, 0, >0.
int AnsiCompareStr(const std::string& a, const std::string& b);
/// The C library's atol: leading white space, optional sign, digits; else 0.
/// A value outside the 32-bit range gives the nearer end of the range
/// (INT32_MAX or INT32_MIN), never a wrapped value.
int32_t Atol(const std::string& text);
