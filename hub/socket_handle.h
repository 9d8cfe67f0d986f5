#pragma once
// TSocket: one POSIX socket descriptor, move-only, closed in its destructor.
// Shared by the Hub client and the avhub server.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

class TSocket {
 public:
  TSocket() = default;
  explicit TSocket(int fd) : fd_(fd) {}
  ~TSocket() { Reset(); }
  TSocket(TSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TSocket& operator=(TSocket&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  int Get() const { return fd_; }
  /// Sends all of data, continuing short writes; false when the peer is gone
  /// or the send fails. MSG_NOSIGNAL: a send on an unconnected or reset socket
  /// must fail, not kill the process with SIGPIPE.
  bool SendAll(const std::string& data) const {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool Valid() const { return fd_ >= 0; }
  /// Closes the held descriptor, if any; a failing close is of no use to report.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};
