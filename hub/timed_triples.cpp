/*
 * Collects the timed triples of a reply into a list in reply order, with a set to drop repeats and
 * an index for lookups. Parse pulls elements from a scanner until none is left, and FindTriple
 * uses the index when object and attribute are both given, else walks the list. Records are only
 * appended, so the positions in the index stay valid.
 */
#include "hub/timed_triples.h"

#include "hub/messages.h"
#include "hub/ssxml_parser.h"

// Length-prefixed parts, so that no choice of separator can make two
// different pairs share a key.
std::string TTimedTriples::Key(const std::string& a, const std::string& b) {
  // "ab" with "c" gives 2:abc and "a" with "bc" gives 1:abc, where plain joining would give the
  // same key for both.
  std::string key = std::to_string(a.size());
  key += ':';
  key += a;
  key += b;
  return key;
}

void TTimedTriples::Parse(const std::string& text) {
  SSXMLParser scanner(text);
  Parse(scanner);
}

void TTimedTriples::Parse(SSXMLParser& scanner) {
  for (std::string element = scanner.NextElement(); !element.empty();
       element = scanner.NextElement()) {
    // Headers, closing tags and the end marker come through here as elements too and are passed
    // over.
    if (SSXMLParser::ElementName(element) != "timedtriple") continue;
    const long end = SSXMLParser::TagEnd(element);
    const auto field = [&element, end](const char* key) {
      return DecodeHubText(SSXMLParser::AttributeValue(element, key, end));
    };
    tagTimedTriple triple;
    triple.time = field("time=");
    triple.object = field("object=");
    triple.attribute = field("attribute=");
    triple.value = field("value=");
    const std::string pair = Key(triple.object, triple.attribute);
    // This comes before the index and the list are touched, so a repeated triple leaves no trace
    // in either. The time is not part of the key.
    if (!triples_.insert(Key(pair, triple.value)).second) continue;  // the first one stays
    // The size before push_back is the position the new record is about to get.
    by_object_attribute_[pair].push_back(records_.size());
    // Moved only now because field reads element by reference; the loop then assigns a new one.
    triple.element = std::move(element);
    records_.push_back(std::move(triple));
  }
}

bool TTimedTriples::FindTriple(const std::string& object, const std::string& attribute,
                               const std::string& value, tagTimedTriple& found) const {
  if (object.empty() && attribute.empty() && value.empty()) return false;
  if (!object.empty() && !attribute.empty()) {
    auto it = by_object_attribute_.find(Key(object, attribute));
    if (it == by_object_attribute_.end()) return false;
    // Positions were added in rising order, so the first match is also the first in the reply.
    for (size_t i : it->second) {
      if (value.empty() || records_[i].value == value) {
        found = records_[i];
        return true;
      }
    }
    return false;
  }
  // Without both object and attribute there is no key to look up, so this takes time linear in the
  // number of records. An empty argument matches any text.
  for (const tagTimedTriple& r : records_) {
    if ((object.empty() || r.object == object) && (attribute.empty() || r.attribute == attribute) &&
        (value.empty() || r.value == value)) {
      found = r;
      return true;
    }
  }
  return false;
}
