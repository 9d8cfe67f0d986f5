// The scanner of Hub replies and the triple collection, on any text.
// The first input byte chooses the size of the chunks the text is fed in, as
// the network would cut it. Checks beyond "no crash":
// - the end marker is found, and the held text lower-cased, alike whatever
//   the chunks;
// - taking elements consumes the text and never returns one that does not
//   stand in it from "<" to ">";
// - every triple the collection holds is found again by its own object,
//   attribute and value, and its fields came out of its element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hub/messages.h"
#include "hub/ssxml_parser.h"
#include "hub/timed_triples.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  SSXMLParser whole(text);
  SSXMLParser pieces;
  bool found_in_pieces = false;
  for (size_t at = 0; at < text.size(); at += chunk) {
    pieces.Feed(text.substr(at, chunk));
    // Once found, the marker stays found as more text arrives.
    found_in_pieces = pieces.EndMarkerFound() || found_in_pieces;
  }
  SSXMLParser once;
  once.Feed(text);
  Check(found_in_pieces == once.EndMarkerFound(), "end marker depends on the chunks");
  Check(pieces.HeldText() == once.HeldText(), "lower-casing depends on the chunks");
  Check(whole.HeldText() == once.HeldText(), "fed and held texts differ");

  // Elements: each one a piece of the held text, shrinking it.
  for (;;) {
    const std::string before = whole.HeldText();
    const std::string element = whole.NextElement();
    if (element.empty()) {
      Check(whole.HeldText() == before, "an empty element consumed text");
      break;
    }
    Check(element.front() == '<' && element.back() == '>', "element not from < to >");
    Check(before.find(element) != std::string::npos, "element not in the text");
    Check(whole.HeldText().size() < before.size(), "an element consumed nothing");
    for (const char* key : {"time=", "object=", "attribute=", "value="}) {
      const std::string value = SSXMLParser::AttributeValue(element, key);
      Check(value.size() < element.size(), "attribute value longer than its element");
    }
    SSXMLParser::ElementName(element);
  }

  TTimedTriples triples;
  triples.Parse(text);
  for (size_t i = 0; i < triples.Size(); ++i) {
    const tagTimedTriple& t = triples[i];
    tagTimedTriple again;
    Check(!(t.object.empty() && t.attribute.empty() && t.value.empty()) ||
              !triples.FindTriple(t.object, t.attribute, t.value, again),
          "an all-empty lookup found something");
    if (t.object.empty() && t.attribute.empty() && t.value.empty()) continue;
    Check(triples.FindTriple(t.object, t.attribute, t.value, again), "a held triple not found");
    Check((t.object.empty() || again.object == t.object) &&
              (t.attribute.empty() || again.attribute == t.attribute) &&
              (t.value.empty() || again.value == t.value),
          "a lookup found another triple");
    // Decoding only shortens: each field came out of the element.
    Check(t.value.size() <= t.element.size() && t.object.size() <= t.element.size(),
          "a field longer than its element");
  }
  return 0;
}
