/*
 * Finds parameters by name and reads their text as numbers. GetIntParameter builds on
 * GetFloatParameter, which builds on FindParameter, so they share one name rule. When the
 * parameter is absent or the conversion throws, the output argument keeps its value.
 */
#include "events/events.h"

#include <cmath>
#include <limits>

#include "platform/conversions.h"

namespace ee {

const char* const kDefaultMeaning = "State";

const TParameter* TParameters::FindParameter(const std::string& name,
                                             const std::string& prefix) const {
  const std::string full = prefix + name;
  for (const auto& p : *this)
    if (AnsiSameText(p.Name, full)) return &p;
  return nullptr;
}

TParameter* TParameters::FindParameter(const std::string& name, const std::string& prefix) {
  // The cast to const selects the other overload; without it this function would call itself.
  return const_cast<TParameter*>(
      static_cast<const TParameters&>(*this).FindParameter(name, prefix));
}

bool TParameters::GetFloatParameter(const std::string& name, float& out,
                                    const std::string& prefix) const {
  const TParameter* p = FindParameter(name, prefix);
  if (!p) return false;
  // Works on a copy, so the error below can quote the value as written.
  std::string text = p->Value;
  for (char& c : text)
    if (c == '.') c = ',';
  const double value = StrToFloat(text);
  // 1e40 fits a double but no float.
  if (std::fabs(value) > std::numeric_limits<float>::max())
    throw EConvertError("'" + p->Value + "' is not a valid floating point value");
  out = static_cast<float>(value);
  return true;
}

bool TParameters::GetIntParameter(const std::string& name, int32_t& out,
                                  const std::string& prefix) const {
  float value = 0;
  if (!GetFloatParameter(name, value, prefix)) return false;
  // Truncation makes -0.5 zero. The negated range test also rejects NaN, which fails both
  // comparisons.
  const float truncated = std::trunc(value);
  // 2^31 is exact in single precision; anything at or beyond it has no 32-bit form.
  if (!(truncated >= -2147483648.0f && truncated < 2147483648.0f))
    throw EConvertError("'" + FindParameter(name, prefix)->Value +
                        "' is not a valid integer value");
  out = static_cast<int32_t>(truncated);
  return true;
}

}  // namespace ee
