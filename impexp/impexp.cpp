#include "impexp/impexp.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "hub/client.h"
#include "platform/conversions.h"
#include "platform/shortcuts.h"

TImpExp::TImpExp(const std::string& hub_host, int hub_port)
    : HubClient(std::make_unique<Client>(hub_host, hub_port)) {}

TImpExp::~TImpExp() {
  for (ee::TEvent* e : Events) delete e;
  Events.clear();
  HubClient.reset();  // closes the connection
}

int TImpExp::FindEventType(const std::string& name) const {
  for (size_t i = 0; i < EventTypes.size(); ++i)
    if (AnsiSameText(EventTypes[i].Name, name)) return static_cast<int>(i);
  return -1;
}

int TImpExp::FindOrAddEventType(const std::string& name) {
  const int found = FindEventType(name);
  if (found >= 0) return found;
  EventTypes.emplace_back(name);
  return static_cast<int>(EventTypes.size() - 1);
}

int TImpExp::FindGroup(const std::string& name) const {
  for (size_t i = 0; i < EventGroups.size(); ++i)
    if (EventGroups[i].Name == name) return static_cast<int>(i);
  return -1;
}

int TImpExp::FindOrAddGroup(const std::string& name) {
  const int found = FindGroup(name);
  if (found >= 0) return found;
  return AddGroup(ee::TEventTypeGroup(name, ee::kDefaultMeaning, true));
}

int TImpExp::AddGroup(const ee::TEventTypeGroup& group) {
  EventGroups.push_back(group);
  return static_cast<int>(EventGroups.size() - 1);
}

int TImpExp::AddStandardEventType(int n) {
  struct TRow {
    const char* name;
    const char* key;    // nullptr: no key
    const char* group;  // nullptr: no group
    int32_t group_index;
  };
  static const TRow kRows[] = {
      {"Output", nullptr, nullptr, -1},       {"Start speaking", "F2", "Speaking", 0},
      {"Stop speaking", "F3", "Speaking", 1}, {"Graph", nullptr, nullptr, -1},
      {"Setup", nullptr, nullptr, -1},        {"Detector", nullptr, nullptr, -1},
  };
  if (n < 0 || n >= static_cast<int>(std::size(kRows)))
    throw std::out_of_range("no standard event type " + IntToStr(n));
  const TRow& row = kRows[n];
  const int found = FindEventType(row.name);
  if (found >= 0) return found;
  const int32_t key = row.key ? TextToShortCut(row.key) : 0;
  const int32_t group = row.group ? FindOrAddGroup(row.group) : -1;
  EventTypes.emplace_back(row.name, key, group, row.group_index, 0, TParameters(),
                          TSecondaryKeys());
  return static_cast<int>(EventTypes.size() - 1);
}

void TImpExp::InsertEvent(ee::TEvent* event) {
  // Readers mostly insert in time order: then the upper bound is the end, and
  // finding it by bisection would touch twenty events scattered in memory.
  const auto before = [](int32_t t, const ee::TEvent* e) { return t < e->Time; };
  const bool in_order = Events.empty() || Events.back()->Time <= event->Time;
  const auto at =
      in_order ? Events.end() : std::upper_bound(Events.begin(), Events.end(), event->Time, before);
  try {
    Events.insert(at, event);
  } catch (...) {
    delete event;  // ownership was handed over, so a failed insert must not leak it
    throw;
  }
}

int32_t TImpExp::SourceOffset(int32_t camera) const {
  for (const auto& s : Sources)
    if (s.Camera == camera) return s.Offset;
  return 0;
}

int32_t TImpExp::ConvertTime(int32_t camera, int32_t time, bool from_frames, bool to_frames) const {
  const TSource* source = nullptr;
  for (const auto& s : Sources) {
    if (s.Camera == camera) {
      source = &s;
      break;
    }
  }
  if (!source || from_frames == to_frames) return time;
  const double rate = source->Rate;
  const double scale = source->Scale;
  const double x = from_frames ? time * 1000.0 * scale / rate : time * rate / (scale * 1000.0);
  const double rounded = std::round(x);  // halves away from zero
  // A zero Rate or Scale, or a result beyond 64 bits, has no time value.
  if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18)
    throw EConvertError("time " + IntToStr(time) + " cannot be converted");
  // Wider results keep their low 32 bits, as an assignment to a 32-bit integer does.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(rounded)));
}

void TImpExp::TakeContentsOf(TImpExp& other) {
  if (&other == this) return;
  // Events first: the merge is the only step that can fail (memory), and it
  // changes nothing until it has succeeded.
  if (Events.empty()) {
    Events.swap(other.Events);
  } else {
    // Both lists are in time order; a stable merge that prefers this
    // document's events on equal times gives the order that inserting other's
    // events one by one would give.
    TEvents merged;
    merged.reserve(Events.size() + other.Events.size());
    std::merge(Events.begin(), Events.end(), other.Events.begin(), other.Events.end(),
               std::back_inserter(merged),
               [](const ee::TEvent* a, const ee::TEvent* b) { return a->Time < b->Time; });
    Events.swap(merged);
    other.Events.clear();
  }
  EventGroups = std::move(other.EventGroups);
  TimeFormat = other.TimeFormat;
  Sources = std::move(other.Sources);
  EventTypes = std::move(other.EventTypes);
  other.EventGroups.clear();
  other.Sources.clear();
  other.EventTypes.clear();
}

void TImpExp::CopyTablesFrom(const TImpExp& other) {
  if (&other == this) return;
  EventGroups = other.EventGroups;
  TimeFormat = other.TimeFormat;
  Sources = other.Sources;
  EventTypes = other.EventTypes;
}
