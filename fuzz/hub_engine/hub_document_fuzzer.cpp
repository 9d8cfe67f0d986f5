// The Hub document reader on any reply text, named by the first input line.
// Checks beyond "no crash":
// - reading ends normally or with the conversion error, nothing else;
// - a document read whole, written in its Hub form and read back from the
//   reply that form makes, writes the same triples again (the Hub form
//   loses nothing of what it carries);
// - events stay in time order and name existing types.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hub/messages.h"
#include "impexp/hub_document.h"
#include "impexp/impexp.h"
#include "platform/conversions.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

using TTriples = std::vector<std::string>;

TTriples HubForm(const TImpExp& doc) {
  TTriples out;
  WriteHubDocument(doc, [&out](const std::string& o, const std::string& a, const std::string& v) {
    out.push_back(o + '\1' + a + '\1' + v);
  });
  return out;
}

std::string Reply(const TImpExp& doc) {
  std::string reply = std::string(kHubDeclaration) + "\n<Updates>\n";
  WriteHubDocument(doc, [&reply](const std::string& o, const std::string& a, const std::string& v) {
    reply += TimedTripleLine("1", o, a, v) + "\n";
  });
  return reply + "</Updates>\n<uptodate/>\n";
}

void CheckOrder(const TImpExp& doc) {
  for (size_t e = 0; e < doc.Events.size(); ++e) {
    Check(e == 0 || doc.Events[e - 1]->Time <= doc.Events[e]->Time, "events out of time order");
    Check(doc.Events[e]->Type >= 0 &&
              static_cast<size_t>(doc.Events[e]->Type) < doc.EventTypes.size(),
          "an event of no type");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string name = nl == std::string::npos ? std::string() : input.substr(0, nl);
  const std::string reply = nl == std::string::npos ? input : input.substr(nl + 1);
  // Documents far larger than a fuzz input describes are refused by count.
  if (name.size() > 64) return 0;
  TLoadOptions options;
  options.skipSources = size > 0 && (data[size - 1] & 1);

  TImpExp doc;
  doc.DocumentName = name;
  try {
    ReadHubDocumentText(doc, reply, options);
  } catch (const EConvertError&) {
    return 0;
  }
  CheckOrder(doc);

  TImpExp again;
  again.DocumentName = name;
  ReadHubDocumentText(again, Reply(doc), TLoadOptions{});  // must not throw
  CheckOrder(again);
  Check(HubForm(again) == HubForm(doc), "the Hub form changed on the way back");
  return 0;
}
