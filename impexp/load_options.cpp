/*
 * Applies the options in a fixed order: the forced camera comes first, because the conversion and
 * the offset both look up the Camera value it writes.
 */
#include "impexp/load_options.h"

#include "platform/conversions.h"

void ApplyLoadOptions(const TImpExp& doc, ee::TEvent& event, bool from_frames,
                      const TLoadOptions& options) {
  if (options.forcedCamera >= 0) {
    if (ee::TParameter* camera = event.Parameters.FindParameter("Camera"))
      camera->Value = IntToStr(options.forcedCamera);
  }
  int32_t camera = 0;
  if (doc.TimeFormat != from_frames && event.Parameters.GetIntParameter("Camera", camera))
    event.Time = doc.ConvertTime(camera, event.Time, from_frames, doc.TimeFormat);
  // Added after the conversion and as unsigned numbers, since signed overflow would be undefined.
  if (options.addSourceOffset && event.Parameters.GetIntParameter("Camera", camera))
    event.Time = static_cast<int32_t>(static_cast<uint32_t>(event.Time) +
                                      static_cast<uint32_t>(doc.SourceOffset(camera)));
}
