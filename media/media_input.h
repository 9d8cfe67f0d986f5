#pragma once
// One recording opened for demuxing, the way every part of the media layer
// opens one: the path is only ever a local file (never a protocol, a device
// or a playlist that names other files), and every failure is a TError
// naming the path.

#include <string>

#include "media/av_handles.h"

namespace media {

/// The byte stream and the demuxer over it. The demuxer is declared last, so
/// it is closed before the stream it reads.
struct TMediaInput {
  std::string Path;
  TAvio Io;
  TFormatInput Format;
};

/// Opens path and reads its stream information. Throws TError
/// "<path>: no such file", "<path>: cannot be read" or
/// "<path>: not a media file the FFmpeg libraries decode".
TMediaInput OpenMediaInput(const std::string& path);

/// "<path>: <what>" as the TError all media errors are.
[[noreturn]] void MediaFail(const std::string& path, const std::string& what);

}  // namespace media
