// avhub's message handling on any sequence of lines, against a store in
// memory. Checks beyond "no crash":
// - the store only changes when an update's end line is taken, and never
//   after the session failed;
// - a failed session takes no further line;
// - every stored triple comes back whole, through the program's own reply
//   scanner, when a fresh session asks for everything.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "hub/messages.h"
#include "hub/timed_triples.h"
#include "tools/avhub/hub_server.h"
#include "tools/avhub/hub_store.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

using TKey = std::tuple<std::string, std::string, std::string>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  THubStore store;
  THubSession session(store);
  bool failed = false;
  size_t at = 0;
  while (at <= input.size()) {
    size_t nl = input.find('\n', at);
    if (nl == std::string::npos) nl = input.size();
    const std::string line = input.substr(at, nl - at);
    at = nl + 1;
    const size_t before = store.Size();
    std::string reply;
    const bool ok = session.HandleLine(line, reply);
    if (failed) Check(!ok && reply.empty(), "a failed session took a line");
    if (!ok) {
      failed = true;
      Check(store.Size() == before, "a failed line changed the store");
    }
    if (store.Size() != before) {
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      Check(lower.find("updates") != std::string::npos, "the store changed before the end line");
    }
    if (!reply.empty()) {
      // A reply is one the client reads whole, up to its end marker.
      Check(reply.size() >= 12 && reply.compare(reply.size() - 12, 12, "<uptodate/>\n") == 0,
            "a reply without its end marker");
    }
  }

  std::vector<TKey> stored;
  store.Query(
      {{THubPattern(".*"), THubPattern(".*"), THubPattern(".*")}},
      [&stored](const THubTriple& t) { stored.emplace_back(t.object, t.attribute, t.value); });
  THubSession asking(store);
  std::string reply, part;
  for (const std::string& line : {std::string(kHubDeclaration), std::string("<Queries>"),
                                  QueryTripleLine(".*", ".*", ".*"), std::string("</Queries>")}) {
    Check(asking.HandleLine(line, part), "the query of everything was refused");
    reply += part;
  }
  TTimedTriples triples;
  triples.Parse(reply);
  std::vector<TKey> read;
  for (size_t i = 0; i < triples.Size(); ++i)
    read.emplace_back(triples[i].object, triples[i].attribute, triples[i].value);
  Check(read == stored, "the reply does not carry the stored triples");
  return 0;
}
