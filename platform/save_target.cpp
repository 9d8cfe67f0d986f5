#include "platform/save_target.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// The text of the link, or empty when it cannot be read.
std::string ReadLink(const std::string& link) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // may have been cut: read again with more room
  }
}

// Where the chain of symlinks that begins at path ends: the first name that is
// no symlink or names nothing. Empty when a link cannot be read or the chain
// is longer than the kernel follows.
std::string EndOfLinks(const std::string& path) {
  std::string name = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    const std::string target = ReadLink(name);
    if (target.empty()) return std::string();
    if (target[0] == '/') {
      name = target;
    } else {
      // Relative to the folder that holds the link; the kernel resolves the
      // joined text the same way, also through linked folders and "..".
      const size_t slash = name.rfind('/');
      name = slash == std::string::npos ? target : name.substr(0, slash + 1) + target;
    }
  }
  return std::string();
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

TSaveTarget ResolveSaveTarget(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return {TSaveTarget::WriteThrough, path};
    // The regular file the path leads to is replaced under its own name,
    // which must still be that file (a link into /proc may name a file
    // that has been deleted).
    const std::string name = EndOfLinks(path);
    struct stat named;
    if (name.empty() || stat(name.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino)
      return {TSaveTarget::Unusable, path};
    return {TSaveTarget::Replace, name};
  }
  if (errno != ENOENT) return {TSaveTarget::Replace, path};
  // Nothing there, or a chain of links that ends at a missing name: the new
  // file gets that name, and the links lead to it.
  const std::string name = EndOfLinks(path);
  if (name.empty()) return {TSaveTarget::Unusable, path};
  return {TSaveTarget::Replace, name};
}

namespace {

// The signals a save holds: a pipe's reader that went away, a file size limit.
const int kHeldSignals[] = {SIGPIPE, SIGXFSZ};

}  // namespace

TFileSave::THeldSignals::THeldSignals() {
  sigemptyset(&held_);
  for (int s : kHeldSignals) sigaddset(&held_, s);
  if (sigpending(&was_pending_) != 0) sigemptyset(&was_pending_);
  active_ = pthread_sigmask(SIG_BLOCK, &held_, &old_) == 0;
}

TFileSave::THeldSignals::~THeldSignals() {
  if (!active_) return;
  sigset_t pending;
  if (sigpending(&pending) == 0) {
    for (int s : kHeldSignals) {
      if (sigismember(&pending, s) != 1 || sigismember(&was_pending_, s) == 1) continue;
      // Raised by this save's writes: taken here, so that putting the old
      // mask back does not deliver it.
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, s);
      const timespec now{0, 0};
      while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

TFileSave::TFileSave(const std::string& path) : target_(ResolveSaveTarget(path)) {
  switch (target_.Kind) {
    case TSaveTarget::Replace:
      OpenReplacement();
      break;
    case TSaveTarget::WriteThrough:
      OpenThrough();
      break;
    case TSaveTarget::Unusable:
      break;
  }
}

TFileSave::~TFileSave() { Discard(); }

void TFileSave::OpenThrough() {
  // Opening a named pipe waits for its reader, as a shell's redirection does.
  do {
    fd_ = open(target_.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  // A regular file put there since the path was looked at would be written
  // over in place, not replaced whole.
  struct stat st;
  if (fstat(fd_, &st) != 0 || S_ISREG(st.st_mode)) Discard();
}

void TFileSave::OpenReplacement() {
  const std::string& target = target_.Path;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  // The name comes through /proc at the commit; without /proc the file is
  // named from the start.
  if (access("/proc/self/fd", X_OK) == 0)
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    temp_ = target + ".XXXXXX";
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      temp_.clear();
      return;
    }
  }
  // Both are made for their owner only. A file that was there keeps its
  // owner and group where the process may give them (root, or a group it is
  // in: the owner first, else the group alone), then its mode; the owner's
  // change comes first because it clears the set-user-ID bits. A new file
  // gets the mode the umask gives.
  mode_t mode;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    struct stat own;
    if (fstat(fd_, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
        fchown(fd_, st.st_uid, st.st_gid) != 0 && own.st_gid != st.st_gid &&
        fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Neither may be given: the new file stays the saving user's, as an
      // editor's save leaves it.
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) Discard();
}

bool TFileSave::Write(const std::string& text) {
  if (fd_ < 0) return false;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TFileSave::Commit() {
  if (fd_ < 0 || committed_) return false;
  if (target_.Kind == TSaveTarget::WriteThrough) {
    const int fd = fd_;
    fd_ = -1;
    committed_ = true;
    return close(fd) == 0;
  }
  const bool synced = fsync(fd_) == 0;
  const bool named = synced && (!temp_.empty() || Name());
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!named || !closed || rename(temp_.c_str(), target_.Path.c_str()) != 0) {
    Discard();
    return false;
  }
  committed_ = true;
  return true;
}

// Links the unnamed file into the folder under a free name beside the target.
bool TFileSave::Name() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  std::random_device seed;
  std::mt19937 draw(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x", static_cast<unsigned>(draw() & 0xffffff));
    const std::string name = target_.Path + suffix;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void TFileSave::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}
