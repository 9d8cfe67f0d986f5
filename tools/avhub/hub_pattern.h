#pragma once
// Query patterns of the Hub server: ".*" matches any text (the empty text
// included), every other character matches itself.

#include <string>
#include <vector>

class THubPattern {
 public:
  explicit THubPattern(const std::string& pattern);
  bool Matches(const std::string& text) const;
  /// What every matching text begins with: the text up to the first ".*",
  /// the whole pattern when it has none.
  const std::string& Prefix() const { return pieces_.front(); }
  /// The literal pieces Matches compares: a measure of what one match costs.
  size_t Pieces() const { return pieces_.size(); }

 private:
  // The literal pieces between the ".*"s: the first is a prefix of a
  // matching text, the last a suffix (either may be empty), the others stand
  // in between in order. One piece: the text must equal it.
  std::vector<std::string> pieces_;
};
