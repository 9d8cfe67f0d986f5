#pragma once
// The element types of an event document (TImpExp): groups, event types with
// their keys, parameters and events. All are plain values except TEvent, which
// a document holds by pointer and owns.

#include <cstdint>
#include <string>
#include <vector>

namespace ee {

/// The default meaning of a group.
extern const char* const kDefaultMeaning;  // "State"

/// One named value; the value is always text.
struct TParameter {
  std::string Name;
  std::string Value;
};

/// Ordered, duplicates allowed; lookups take the first match.
class TParameters : public std::vector<TParameter> {
 public:
  using std::vector<TParameter>::vector;

  /// First parameter named prefix + name, letter case ignored; nullptr if none.
  const TParameter* FindParameter(const std::string& name, const std::string& prefix = "") const;
  TParameter* FindParameter(const std::string& name, const std::string& prefix = "");
  /// Reads the value as a decimal number ("." and "," both decimal separators).
  /// Returns false when absent; throws EConvertError when the value is no number.
  bool GetFloatParameter(const std::string& name, float& out, const std::string& prefix = "") const;
  /// GetFloatParameter truncated toward zero.
  bool GetIntParameter(const std::string& name, int32_t& out, const std::string& prefix = "") const;
};

/// An additional key binding of an event type.
struct TSecondaryKey {
  int32_t Key = 0;  // shortcut code; 0 = no key
  int32_t Offset = 0;
  TParameters Parameters;
};
using TSecondaryKeys = std::vector<TSecondaryKey>;

/// One kind of event.
struct TEventType {
  explicit TEventType(const std::string& name) : Name(name) {}
  TEventType(const std::string& name, int32_t key, int32_t group, int32_t group_index,
             int32_t offset, const TParameters& parameters, const TSecondaryKeys& secondary_keys)
      : Name(name),
        Key(key),
        Group(group),
        GroupIndex(group_index),
        Offset(offset),
        Parameters(parameters),
        SecondaryKeys(secondary_keys) {}

  std::string Name;
  int32_t Key = 0;          // shortcut code; 0 = none
  int32_t Group = -1;       // index into EventGroups; -1 = no group
  int32_t GroupIndex = -1;  // position inside the group; -1 = none
  int32_t Offset = 0;
  TParameters Parameters;
  TSecondaryKeys SecondaryKeys;
  bool CheckEndPoints = false;  // carried through the Hub only
};
using TEventTypes = std::vector<TEventType>;

/// A named set of event types.
struct TEventTypeGroup {
  TEventTypeGroup(const std::string& name, const std::string& meaning, bool enabled = true)
      : Name(name), Meaning(meaning), Enabled(enabled) {}

  std::string Name;
  std::string Meaning = kDefaultMeaning;
  bool Enabled = true;
};
using TEventTypeGroups = std::vector<TEventTypeGroup>;

/// One annotated event: a type, a time, a text and parameters.
struct TEvent {
  int32_t Type = 0;  // index into the document's EventTypes
  int32_t Time = 0;  // in the document's TimeFormat unit
  std::string Text;
  TParameters Parameters;
};

}  // namespace ee

/// Owning pointers live in the document; this is the document's view of them.
using TEvents = std::vector<ee::TEvent*>;
using TParameters = ee::TParameters;
using TSecondaryKeys = ee::TSecondaryKeys;
using TEventTypes = ee::TEventTypes;
using TEventTypeGroups = ee::TEventTypeGroups;
