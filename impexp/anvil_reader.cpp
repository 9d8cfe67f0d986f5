// ANVIL annotations: every track becomes an event type named after it, every
// element of a track an event at its start, carrying the element's attributes
// and its length as parameters.

#include <cmath>
#include <limits>
#include <memory>

#include "impexp/decimal_seconds.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/import_xml.h"
#include "platform/conversions.h"

namespace {

// ANVIL writes "." or "," as the decimal separator depending on the coder's
// locale. A text that is no number raises EConvertError, which ends the read.
int32_t SecondsToMs(const std::string& text) {
  std::string comma = text;
  for (char& c : comma)
    if (c == '.') c = ',';
  const double seconds = StrToFloat(comma);
  // The conversion accepted it; take the exact decimal value where the text
  // allows (so 1,13 is 1130 ms), the binary one otherwise.
  size_t begin = 0;
  while (begin < comma.size() && static_cast<unsigned char>(comma[begin]) <= 32) ++begin;
  TDecimal exact;
  size_t end = ReadDecimal(comma, begin, ',', exact);
  while (end < comma.size() && static_cast<unsigned char>(comma[end]) <= 32) ++end;
  int32_t ms = 0;
  if (end > begin && end == comma.size()) {
    if (DecimalToMilliseconds(exact, TRounding::Truncate, ms)) return ms;
  } else {
    const double scaled = std::trunc(seconds * 1000.0);
    if (scaled >= std::numeric_limits<int32_t>::min() &&
        scaled <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(scaled);
  }
  throw EConvertError("'" + text + "' is not a time in the 32-bit range of milliseconds");
}

void ReadElement(TImpExp& doc, int type, const xmlNode* el) {
  std::string index, start_text, end_text;
  if (!GetAttribute(el, "index", index) || !GetAttribute(el, "start", start_text) ||
      !GetAttribute(el, "end", end_text))
    return;
  StrToInt(index);  // must be a number; its value is not used
  const int32_t start = SecondsToMs(start_text);
  const int32_t end = SecondsToMs(end_text);

  auto event = std::make_unique<ee::TEvent>();
  event->Type = type;
  event->Time = start;
  for (const xmlNode* a = el->children; a; a = a->next) {
    std::string name;
    if (!IsElement(a, "attribute") || !GetAttribute(a, "name", name) || !a->children) continue;
    TXmlString value = TakeXmlString(xmlNodeListGetString(a->doc, a->children, 1));
    if (!value) continue;
    for (char& c : name)
      if (c == ' ') c = '_';
    event->Parameters.push_back({name, ToStd(value.get())});
  }
  // 64 bits: a reversed or far-apart pair must not overflow.
  event->Parameters.push_back({"Length", IntToStr(int64_t{end} - int64_t{start})});
  doc.InsertEvent(event.release());
}

}  // namespace

void ReadAnvil(TImpExp& doc, TInputFile& in) {
  TXmlDoc xml = ReadForeignXml(in, "annotation");
  const xmlNode* root = xmlDocGetRootElement(xml.get());
  for (const xmlNode* body = root->children; body; body = body->next) {
    if (!IsElement(body, "body")) continue;
    for (const xmlNode* track = body->children; track; track = track->next) {
      std::string name;
      if (!IsElement(track, "track") || !GetAttribute(track, "name", name)) continue;
      // Before any element: a track without elements still has its type.
      const int type = doc.FindOrAddEventType(name);
      for (const xmlNode* el = track->children; el; el = el->next)
        if (IsElement(el, "el")) ReadElement(doc, type, el);
    }
  }
}

void ReadAnvil(TImpExp& doc, const std::string& path) {
  TInputFile in(path);
  ReadAnvil(doc, in);
}
