/*
 * Decides which object names belong to an event document and which documents a batch of triples
 * replaces whole. Both functions work from the same table of collection paths, so a collection
 * added there changes what counts as a member and also what a complete batch must contain. Neither
 * keeps state between calls.
 */
#include "tools/avhub/document_scope.h"

#include <set>
#include <utility>

namespace {

// The collections, whose members are numbered, and the one object that is
// no collection.
const char* const kCollections[] = {"EventGroups.Group", "EventTypes.Type", "Sources.Source",
                                    "Events.Event"};
const char kSettings[] = "Sources";
const char kFirstCollection[] = ".EventGroups.Group";

// An empty tail gives false, so "N.Events.Event." with nothing after the dot is no member.
bool AllDigits(const std::string& text, size_t from) {
  if (from >= text.size()) return false;
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

bool IsDocumentObject(const std::string& object, const std::string& n) {
  if (object.size() <= n.size() || object.compare(0, n.size(), n) != 0 || object[n.size()] != '.')
    return false;
  // For n "a", the object "a.v2.Sources" gets this far, but its rest "v2.Sources" matches no entry
  // below.
  const std::string rest = object.substr(n.size() + 1);
  if (rest == kSettings) return true;
  for (const char* c : kCollections) {
    const std::string collection = c;
    if (rest.compare(0, collection.size(), collection) != 0) continue;
    if (rest.size() == collection.size()) return true;
    if (rest[collection.size()] == '.' && AllDigits(rest, collection.size() + 1)) return true;
  }
  return false;
}

std::vector<std::string> WholeDocumentsIn(const std::vector<THubTriple>& batch) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::set<std::pair<std::string, std::string>> written;  // made once a name is a candidate
  const std::string first = kFirstCollection;
  for (const THubTriple& t : batch) {
    if (t.attribute != "Count" || t.object.size() < first.size() ||
        t.object.compare(t.object.size() - first.size(), first.size(), first) != 0)
      continue;
    // Cutting the suffix from "a.v2.EventGroups.Group" leaves the candidate "a.v2", dots included.
    const std::string n = t.object.substr(0, t.object.size() - first.size());
    if (seen.count(n)) continue;
    // Indexing the batch once spares each candidate a scan of all its triples.
    if (written.empty())
      for (const THubTriple& w : batch) written.emplace(w.object, w.attribute);
    bool whole = written.count({n + "." + kSettings, "TimeFormat"}) > 0;
    for (const char* c : kCollections) whole = whole && written.count({n + "." + c, "Count"}) > 0;
    if (whole) {
      seen.insert(n);
      names.push_back(n);
    }
  }
  return names;
}
