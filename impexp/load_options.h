#pragma once
// The load options of TImpExp::Load, as one record for the readers below it,
// and what they do to each event a reader takes in, the same for a file and
// for the Hub.

#include <cstdint>

#include "impexp/impexp.h"

/// How a reader adds a stored document to the one in memory. The defaults
/// take the stored document as it stands.
struct TLoadOptions {
  /// The stored sources are not read: the document keeps its own Sources and
  /// TimeFormat, and event times are brought into that unit by each reader's
  /// own rule.
  bool skipSources = false;
  /// Each event's time is increased by the SourceOffset of the camera named
  /// in its Camera parameter.
  bool addSourceOffset = false;
  /// 0 or more: the number an event's existing Camera parameter gets as its
  /// value; any negative number forces none.
  int32_t forcedCamera = -1;
};

/// Applies the load options to an event read in the unit of from_frames: a
/// forcedCamera of 0 or more replaces the value of its Camera parameter; its
/// time is converted to the document's unit through that camera's source;
/// addSourceOffset adds the camera's source offset (wrapping as 32-bit time
/// arithmetic does). An event without a Camera parameter keeps its time.
/// skipSources is the reader's own concern and is not looked at here.
/// Throws EConvertError for a Camera value or time that does not convert.
void ApplyLoadOptions(const TImpExp& doc, ee::TEvent& event, bool from_frames,
                      const TLoadOptions& options);
