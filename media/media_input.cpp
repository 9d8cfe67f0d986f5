#include "media/media_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/file_descriptor.h"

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

// How long a named pipe may wait for its writer, as avdirector's input does.
constexpr int kWriterGraceMs = 3000;

// A read end of the named pipe at path once a writer has it open; refuses
// the pipe when none comes within kWriterGraceMs. Nothing is read from it
// while a writer is there.
TFileDescriptor WaitForPipeWriter(const std::string& path) {
  // O_NONBLOCK: this open does not wait for a writer.
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) MediaFail(path, "cannot be read");
  pollfd p{fd.Get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, kWriterGraceMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) MediaFail(path, "cannot be read");
  const std::string none =
      "is a named pipe nobody writes to (waited " + std::to_string(kWriterGraceMs / 1000) + " s)";
  // A writer that came and went leaves no writer for the stream's own open
  // to meet, which would wait for the next one for ever.
  if (ready > 0 && (p.revents & POLLHUP)) MediaFail(path, none);
  if (ready == 0) {
    // Nothing came: with no writer a read says end of file at once, while a
    // writer that has the pipe open but sends nothing yet says "try again".
    char c = 0;
    const ssize_t n = ::read(fd.Get(), &c, 1);
    if (n == 0) MediaFail(path, none);
    if (n != 0 && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
      MediaFail(path, "cannot be read");
  }
  return fd;
}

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
  // Opening a named pipe waits for its writer: one must come within the
  // time avdirector gives its input, or there is none. The probe stays open
  // until the stream is, so that a writer that came does not see the pipe
  // without readers meanwhile.
  TFileDescriptor probe;
  if (S_ISFIFO(st.st_mode)) probe = WaitForPipeWriter(path);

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
