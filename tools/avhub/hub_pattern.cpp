#include "tools/avhub/hub_pattern.h"

THubPattern::THubPattern(const std::string& pattern) {
  size_t start = 0;
  for (size_t p = pattern.find(".*"); p != std::string::npos; p = pattern.find(".*", start)) {
    pieces_.push_back(pattern.substr(start, p - start));
    start = p + 2;
  }
  pieces_.push_back(pattern.substr(start));
}

bool THubPattern::Matches(const std::string& text) const {
  if (pieces_.size() == 1) return text == pieces_[0];
  // First piece anchored at the start, last at the end, the middle ones
  // leftmost in between (leftmost choice is always safe for literals).
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  if (text.size() < first.size() + last.size()) return false;
  if (text.compare(0, first.size(), first) != 0) return false;
  if (text.compare(text.size() - last.size(), last.size(), last) != 0) return false;
  size_t pos = first.size();
  const size_t limit = text.size() - last.size();
  for (size_t i = 1; i + 1 < pieces_.size(); ++i) {
    size_t found = text.find(pieces_[i], pos);
    if (found == std::string::npos || found + pieces_[i].size() > limit) return false;
    pos = found + pieces_[i].size();
  }
  return true;
}
