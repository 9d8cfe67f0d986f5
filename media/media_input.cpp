#include "media/media_input.h"

#include <sys/stat.h>

#include <cerrno>

#include "events/error.h"

namespace media {

namespace {

// Playlists and concatenation lists (HLS, DASH, ffconcat) name further files
// or addresses for the demuxer to open; a recording is one file, so any such
// opening is refused.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct TDictionaryFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

}  // namespace

void MediaFail(const std::string& path, const std::string& what) {
  throw TError(path + ": " + what);
}

TMediaInput OpenMediaInput(const std::string& path) {
  QuietLibraries();
  TMediaInput in;
  in.Path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) MediaFail(path, "no such file");
    MediaFail(path, "cannot be read");
  }
  // A directory or a device is no recording; a pipe is read as it comes.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) MediaFail(path, "cannot be read");

  // "file:" makes the libraries take the whole text as a file name, so that a
  // name like "http://..." or "concat:a|b" stays a name; the white list keeps
  // the stream from being anything but a file.
  AVDictionary* raw_options = nullptr;
  if (av_dict_set(&raw_options, "protocol_whitelist", "file", 0) < 0)
    MediaFail(path, "cannot be read");
  std::unique_ptr<AVDictionary, TDictionaryFree> options(raw_options);
  AVIOContext* io = nullptr;
  raw_options = options.release();
  const int opened =
      avio_open2(&io, ("file:" + path).c_str(), AVIO_FLAG_READ, nullptr, &raw_options);
  options.reset(raw_options);
  if (opened < 0) {
    if (opened == AVERROR(ENOENT)) MediaFail(path, "no such file");
    MediaFail(path, "cannot be read");
  }
  in.Io.reset(io);

  AVFormatContext* format = avformat_alloc_context();
  if (!format) MediaFail(path, "cannot be read");
  format->pb = in.Io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = RefuseNestedOpen;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    MediaFail(path, "not a media file the FFmpeg libraries decode");
  in.Format.reset(format);
  if (avformat_find_stream_info(format, nullptr) < 0)
    MediaFail(path, "not a media file the FFmpeg libraries decode");
  return in;
}

}  // namespace media
