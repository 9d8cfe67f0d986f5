#pragma once
// TImpExp: the in-memory event document. Owns its events and its Hub client.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "events/events.h"

class Client;

/// Default Hub server of a document; build settings (CMake cache variables).
#ifndef AV_HUB_HOST
#define AV_HUB_HOST "127.0.0.1"
#endif
#ifndef AV_HUB_PORT
#define AV_HUB_PORT 4000
#endif
inline constexpr const char* kDefaultHubHost = AV_HUB_HOST;
inline constexpr int kDefaultHubPort = AV_HUB_PORT;

/// One annotated recording: event type groups, event types, sources and
/// time-ordered events.
class TImpExp {
 public:
  /// One media recording.
  struct TSource {
    std::string FileName;
    int32_t Camera = -1;
    int32_t Offset = 0;
    int32_t Length = 0;  // frames
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Loop = 0;
    uint32_t Rate = 1;  // frames per second = Rate / Scale
    uint32_t Scale = 1;
  };
  /// Identifier (file or Hub) to document index, used while reading.
  struct TID_Translate {
    int32_t ID = 0;
    int32_t Index = 0;
  };

  TImpExp(const std::string& hub_host = kDefaultHubHost, int hub_port = kDefaultHubPort);
  ~TImpExp();
  TImpExp(const TImpExp&) = delete;
  TImpExp& operator=(const TImpExp&) = delete;

  TEventTypeGroups EventGroups;
  bool TimeFormat = false;  // true: Frames, false: Milliseconds
  bool IsFile = true;
  std::string DocumentName;
  std::unique_ptr<Client> HubClient;  // the document's Hub connection
  std::vector<TSource> Sources;
  TEventTypes EventTypes;
  TEvents Events;  // owned; ordered by Time, equal times in insertion order

  /// First type whose Name equals name, letter case ignored; -1 if none.
  int FindEventType(const std::string& name) const;
  int FindOrAddEventType(const std::string& name);
  /// First group whose Name equals name exactly; -1 if none.
  int FindGroup(const std::string& name) const;
  int FindOrAddGroup(const std::string& name);
  int AddGroup(const ee::TEventTypeGroup& group);
  /// Index of standard type n (0 Output, 1 Start speaking, 2 Stop speaking,
  /// 3 Graph, 4 Setup, 5 Detector), appended from its table row when absent.
  int AddStandardEventType(int n);
  /// Takes ownership; inserts after every event of equal time (bisection).
  void InsertEvent(ee::TEvent* event);
  int32_t SourceOffset(int32_t camera) const;
  int32_t ConvertTime(int32_t camera, int32_t time, bool from_frames, bool to_frames) const;

  /// Load and save dispatch: "*HUB*..." paths use the Hub, others XML files.
  /// Failures propagate as the reader raised them (TError, EConvertError).
  void Load(const std::string& path, bool skipSources, bool addSourceOffset, int32_t forcedCamera);
  void Save(const std::string& path);

  /// The Hub form of a document, named by DocumentName.
  void LoadFromHub(bool skipSources, bool addSourceOffset, int32_t forcedCamera);
  void SaveToHub();

  /// Hands over a document that was read completely, so that a failed read
  /// changes nothing: groups, types, sources and TimeFormat of other replace
  /// this document's; other's events are merged into Events as if inserted one
  /// by one with InsertEvent. other is left without tables and events.
  /// DocumentName, IsFile and the Hub client stay as they are on both.
  void TakeContentsOf(TImpExp& other);
  /// Copies groups, types, sources and TimeFormat (not the events) of other;
  /// prepares a fresh document so that a read into it sees what this one holds.
  void CopyTablesFrom(const TImpExp& other);
};
