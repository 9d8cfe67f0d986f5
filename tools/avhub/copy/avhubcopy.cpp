// avhubcopy: copies an event document from FROM to TO, each a file or a
// "*HUB*" path, through the same load and save the director uses. A Hub
// document is read from, and published under, the name its own path gives
// ("*HUB*\notes\" is notes), whatever document the other side held; a Hub
// document that is not there is no document. Tests use it to read back what
// a run published on the Hub.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "impexp/hub_document.h"
#include "impexp/impexp.h"
#include "platform/error.h"
#include "platform/options.h"

namespace {

bool NamesHub(const std::string& path) { return path.compare(0, 5, "*HUB*") == 0; }

std::string Shown(const std::string& name) {
  return name.empty() ? "the empty name ('*HUB*')" : "'" + name + "'";
}

}  // namespace

int main(int argc, char** argv) {
  // No options of its own: the table gives it --help and the usage line.
  TOptions options("avhubcopy", "FROM TO");
  std::vector<std::string> paths;
  try {
    if (!options.Parse(argc, argv, &paths)) {
      std::cout << options.Usage();
      return 0;
    }
  } catch (const TError& e) {
    std::cerr << "avhubcopy: " << e.what() << "\n";
    return 2;
  }
  if (paths.size() != 2) {
    std::cerr << options.Usage();
    return 2;
  }
  const std::string from = paths[0], to = paths[1];
  try {
    TImpExp doc;
    doc.Load(from, false, false, -1);
    if (NamesHub(from) && !HubHoldsDocument(doc)) {
      std::cerr << "avhubcopy: the Hub holds no document under " << Shown(doc.DocumentName) << "\n";
      return 1;
    }
    if (NamesHub(to)) doc.DocumentName = HubPathDocumentName(to);
    doc.Save(to);
    if (NamesHub(to))
      std::cout << "avhubcopy: published " << doc.Events.size() << " events, " << doc.Sources.size()
                << " sources under " << Shown(doc.DocumentName) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "avhubcopy: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
