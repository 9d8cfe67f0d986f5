#include "platform/save_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
