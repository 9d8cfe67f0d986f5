#pragma once
// What a camera file is, as the meeting builder needs it: its frame rate as
// the integer pair Rate/Scale (30000/1001 stays exactly that), its picture
// size, its length, and whether it has sound to be aligned by.

#include <string>

namespace media {

struct TMediaProbe {
  int Rate = 0;  ///< frames per second are Rate / Scale, reduced
  int Scale = 1;
  int Width = 0;
  int Height = 0;
  long long Frames = 0;      ///< pictures in the video stream
  long long DurationMs = 0;  ///< Frames at Rate/Scale, in milliseconds
  bool Sound = false;        ///< has an audio stream
  /// Where the first picture sits on the file's own time line, in seconds
  /// (TAudioReader::StartSeconds gives the sound's place on the same line).
  double VideoStartSeconds = 0;
};

/// Probes the first video stream of path (cover art does not count). Throws
/// TError "<path>: has no video" where there is none, and the errors of
/// opening a recording (no such file, cannot be read, not a media file).
TMediaProbe ProbeMedia(const std::string& path);

}  // namespace media
