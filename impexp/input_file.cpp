#include "impexp/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "events/error.h"

namespace {

// How long a FIFO may wait for its writer to open it. A writer that opened it
// first is blocked in its open until we open ours, and goes on at once; one
// that opens it later than this is taken for no writer at all.
constexpr int kWriterGraceMs = 3000;
// A pipe is held in memory whole; a document larger than this belongs in a file.
constexpr size_t kMaxPipeBytes = size_t{2} << 30;

[[noreturn]] void CannotRead() { throw TError("Could not read file!"); }

// Signatures of the compressed forms libxml2 would otherwise unpack (gzip,
// xz, lzma) and of the other common ones.
bool IsCompressed(const unsigned char* b, size_t n) {
  const auto starts = [&](const char* sig, size_t len) {
    return n >= len && std::memcmp(b, sig, len) == 0;
  };
  return starts("\x1F\x8B", 2) ||  // gzip
         starts(
             "\xFD"
             "7zXZ\0",
             6) ||                       // xz
         starts("\x5D\0\0", 3) ||        // lzma
         starts("BZh", 3) ||             // bzip2
         starts("\x28\xB5\x2F\xFD", 4);  // zstd
}

}  // namespace

TInputFile::TInputFile(const std::string& path) : path_(path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer, nor a device for
  // its line; the type is checked before anything is read.
  fd_ = TFileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd_.Valid()) {
    if (errno == ENOENT || errno == ENOTDIR) throw TError("Could not open file!");
    CannotRead();
  }
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) CannotRead();
  if (S_ISFIFO(st.st_mode))
    ReadPipe();
  else if (!S_ISREG(st.st_mode))
    CannotRead();
  RefuseCompressed();
}

void TInputFile::ReadPipe() {
  pollfd p{fd_.Get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, kWriterGraceMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) CannotRead();
  if (ready == 0) {
    // Nothing yet: with no writer a read says end of file at once; a writer
    // that has the FIFO open but is still busy makes it say "try again".
    char c = 0;
    const ssize_t n = ::read(fd_.Get(), &c, 1);
    if (n == 0) CannotRead();
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) CannotRead();
    if (n == 1) content_ += c;
  }
  // From here on the writer is there: wait for it as any pipe reader does.
  const int flags = ::fcntl(fd_.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) CannotRead();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) CannotRead();
    if (n == 0) break;
    if (content_.size() + static_cast<size_t>(n) > kMaxPipeBytes)
      throw TError("Input from a pipe is too long!");
    content_.append(buffer, static_cast<size_t>(n));
  }
  in_memory_ = true;
  fd_.Reset();
}

void TInputFile::RefuseCompressed() {
  unsigned char head[6] = {};
  size_t n = 0;
  while (n < sizeof head) {
    const size_t got = Read(reinterpret_cast<char*>(head) + n, sizeof head - n);
    if (got == 0) break;
    n += got;
  }
  Rewind();
  if (IsCompressed(head, n)) throw TError("Compressed files are not read!");
}

size_t TInputFile::Read(char* data, size_t size) {
  if (in_memory_) {
    const size_t n = std::min(size, content_.size() - pos_);
    std::memcpy(data, content_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) CannotRead();
  }
}

void TInputFile::Rewind() {
  pending_ = nullptr;
  if (in_memory_)
    pos_ = 0;
  else if (::lseek(fd_.Get(), 0, SEEK_SET) != 0)
    CannotRead();
}

int TInputFile::XmlRead(void* context, char* buffer, int len) {
  auto* in = static_cast<TInputFile*>(context);
  try {
    return static_cast<int>(in->Read(buffer, len > 0 ? static_cast<size_t>(len) : 0));
  } catch (...) {
    in->pending_ = std::current_exception();
    return -1;
  }
}

void TInputFile::ThrowPending() {
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}
