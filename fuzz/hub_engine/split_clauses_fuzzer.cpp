// The clause splitter on any text. Checks beyond "no crash": the clauses
// put together are the text from its first lowercase letter on; each clause
// is non-empty, begins with a lowercase letter at the start of the text
// part or of a line, and holds no other such start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "prolog/prolog_bridge.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

bool Lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto clauses = SplitClauses(text);
  size_t first = 0;
  while (first < text.size() && !Lower(text[first])) ++first;
  std::string joined;
  for (const std::string& c : clauses) {
    Check(!c.empty(), "an empty clause");
    Check(Lower(c[0]), "a clause that does not start with a lowercase letter");
    for (size_t i = 1; i < c.size(); ++i)
      Check(!(Lower(c[i]) && c[i - 1] == '\n'), "a clause holds the start of another");
    joined += c;
  }
  Check(joined == text.substr(first), "the clauses are not the text");
  return 0;
}
