#pragma once
// A scripted TCP peer for the client and scanner tests: listens on a free
// port of 127.0.0.1, accepts one connection, reads what the client sends
// until told to answer, writes the scripted chunks one by one, then either
// closes or holds the connection open without a word.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/socket_handle.h"

class TTestPeer {
 public:
  /// chunks: written after `answer_after` has arrived (empty: at once).
  TTestPeer(std::vector<std::string> chunks, bool close_after, std::string answer_after = "")
      : chunks_(std::move(chunks)),
        close_after_(close_after),
        answer_after_(std::move(answer_after)) {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM, 0));
    int one = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_.Get(), 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      Run();
      finished_ = true;
    });
  }
  ~TTestPeer() {
    stop_ = true;
    thread_.join();
  }
  int Port() const { return port_; }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  /// Waits (at most 10 s) until the peer is done: the client closed, or the
  /// scripted close happened.
  bool WaitFinished() {
    for (int i = 0; i < 1000 && !finished_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return finished_;
  }

  /// A port on which nothing listens (bound once, then released).
  static int FreePort() {
    TSocket s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

 private:
  bool Wait(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Run() {
    if (!Wait(listener_.Get())) return;
    TSocket conn(::accept(listener_.Get(), nullptr, nullptr));
    while (!answer_after_.empty() && Received().find(answer_after_) == std::string::npos) {
      if (!Wait(conn.Get())) return;
      char buf[4096];
      ssize_t n = ::recv(conn.Get(), buf, sizeof buf, 0);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buf, n);
    }
    for (const std::string& c : chunks_) {
      ::send(conn.Get(), c.data(), c.size(), MSG_NOSIGNAL);
      // Separate segments, so the client receives them as separate chunks.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (close_after_) return;
    while (Wait(conn.Get())) {
      char buf[4096];
      ssize_t n = ::recv(conn.Get(), buf, sizeof buf, 0);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buf, n);
    }
  }

  std::vector<std::string> chunks_;
  bool close_after_;
  std::string answer_after_;
  TSocket listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};
