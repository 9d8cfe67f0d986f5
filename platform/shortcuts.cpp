/*
 * Converts 16-bit shortcut codes to texts and back; both directions go through KeyName and
 * kModifiers, so a key or modifier added there is at once both written and read.
 */
#include "platform/shortcuts.h"

#include "platform/conversions.h"

// Codes follow the VCL layout: the low byte is the virtual key, the high bits
// are the modifiers.
namespace {

constexpr int32_t kShift = 0x2000;
constexpr int32_t kCtrl = 0x4000;
constexpr int32_t kAlt = 0x8000;

struct TModifier {
  const char* prefix;
  int32_t bit;
};
// The order in which the texts are written.
constexpr TModifier kModifiers[] = {{"Shift+", kShift}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};

struct TNamedKey {
  int32_t key;
  const char* name;
};
constexpr TNamedKey kNamedKeys[] = {
    {0x08, "BkSp"}, {0x09, "Tab"},   {0x0D, "Enter"}, {0x1B, "Esc"},  {0x20, "Space"},
    {0x21, "PgUp"}, {0x22, "PgDn"},  {0x23, "End"},   {0x24, "Home"}, {0x25, "Left"},
    {0x26, "Up"},   {0x27, "Right"}, {0x28, "Down"},  {0x2D, "Ins"},  {0x2E, "Del"},
};

std::string KeyName(int32_t key) {
  for (const auto& k : kNamedKeys)
    if (k.key == key) return k.name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  if (key >= 0x60 && key <= 0x69) return "Num " + std::string(1, char('0' + key - 0x60));
  // 0x70 to 0x87 give F1 to F24: 0x87 - 0x6F is 24.
  if (key >= 0x70 && key <= 0x87) return "F" + IntToStr(key - 0x6F);
  return "";
}

// at must not exceed text.size(), or the unsigned subtraction wraps; TextToShortCut keeps to this
// by advancing only past prefixes it has matched.
bool StartsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
  return text.size() - at >= prefix.size() && AnsiSameText(text.substr(at, prefix.size()), prefix);
}

}  // namespace

std::string ShortCutToText(int32_t code) {
  if (code <= 0 || code > 0xFFFF) return "";
  const std::string name = KeyName(code & 0xFF);
  if (name.empty()) return "";
  std::string text;
  for (const auto& m : kModifiers)
    if (code & m.bit) text += m.prefix;
  // Bits other than the three modifiers have no text form.
  if (code & 0x1F00) return "";
  return text + name;
}

int32_t TextToShortCut(const std::string& text) {
  int32_t modifiers = 0;
  size_t at = 0;
  // Passes repeat until one finds no prefix, so modifiers may come in any order: "Ctrl+Shift+A"
  // takes Ctrl in the first pass and Shift in the second, giving 0x6041, which ShortCutToText
  // writes as "Shift+Ctrl+A".
  for (bool found = true; found;) {
    found = false;
    for (const auto& m : kModifiers) {
      if (StartsWithNoCase(text, at, m.prefix)) {
        modifiers |= m.bit;
        at += std::string(m.prefix).size();
        found = true;
      }
    }
  }
  const std::string rest = text.substr(at);
  if (rest.empty()) return 0;
  // Reverses KeyName by trying the codes in turn, so "Num 5" finds 0x65.
  for (int32_t key = 1; key <= 0xFF; ++key) {
    const std::string name = KeyName(key);
    if (!name.empty() && AnsiSameText(name, rest)) return modifiers | key;
  }
  return 0;
}
