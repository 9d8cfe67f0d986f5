#pragma once
// What the load options do to each event a reader takes in, the same for a
// file and for the Hub.

#include <cstdint>

#include "impexp/impexp.h"

/// Applies the load options to an event read in the unit of from_frames: a
/// forcedCamera of 0 or more replaces the value of its Camera parameter; its
/// time is converted to the document's unit through that camera's source;
/// addSourceOffset adds the camera's source offset (wrapping as 32-bit time
/// arithmetic does). An event without a Camera parameter keeps its time.
/// Throws EConvertError for a Camera value or time that does not convert.
void ApplyLoadOptions(const TImpExp& doc, ee::TEvent& event, bool from_frames,
                      bool addSourceOffset, int32_t forcedCamera);
