#pragma once
// Timed triples as a Hub reply carries them, kept in reply order. Lookups are
// indexed by object and attribute; the first matching triple in reply order
// always wins.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class SSXMLParser;

struct tagTimedTriple {
  std::string time;  // the sender's stamp, not interpreted
  std::string object;
  std::string attribute;
  std::string value;
  std::string element;  // the element text, lower-cased outside quotes
};

class TTimedTriples {
 public:
  /// Appends the timedtriple elements of a reply text; values are decoded, a
  /// triple equal in object, attribute and value to a held one is dropped.
  void Parse(const std::string& text);
  /// The same for the elements a scanner still holds (such as a reply read
  /// from a client), consuming them.
  void Parse(SSXMLParser& scanner);
  /// First record (reply order) whose object, attribute and value equal the
  /// non-empty arguments; false when none matches or all three are empty.
  bool FindTriple(const std::string& object, const std::string& attribute, const std::string& value,
                  tagTimedTriple& found) const;
  size_t Size() const { return records_.size(); }
  const tagTimedTriple& operator[](size_t i) const { return records_[i]; }

 private:
  static std::string Key(const std::string& a, const std::string& b);

  std::vector<tagTimedTriple> records_;
  // object + attribute -> record positions in reply order.
  std::unordered_map<std::string, std::vector<size_t>> by_object_attribute_;
  std::unordered_set<std::string> triples_;  // object + attribute + value
};
