#pragma once
// TPrologSources: the built-in rule-base texts carried in the program image.
// The texts are generated from rules/*.pl at build time and stay valid for the
// whole run; nothing is copied or freed.

#include <cstddef>
#include <vector>

class TPrologSources {
 public:
  /// Fills the list: exactly one text, the built-in director rule base.
  TPrologSources();

  /// The text at index, or nullptr for any index outside the list.
  const char* Get(int index) const;
  size_t Count() const { return texts_.size(); }

 private:
  std::vector<const char*> texts_;
};
