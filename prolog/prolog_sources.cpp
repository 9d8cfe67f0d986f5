/*
 * Wraps the generated rule bytes as the list's one text; Get tests for a negative index before its
 * cast, so -1 gives nullptr.
 */
#include "prolog/prolog_sources.h"

namespace avdirector_rules {
// Generated from rules/*.pl; zero-terminated.
extern const unsigned char kBuiltInRules[];
}  // namespace avdirector_rules

TPrologSources::TPrologSources() {
  texts_.push_back(reinterpret_cast<const char*>(avdirector_rules::kBuiltInRules));
}

const char* TPrologSources::Get(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= texts_.size()) return nullptr;
  return texts_[static_cast<size_t>(index)];
}
