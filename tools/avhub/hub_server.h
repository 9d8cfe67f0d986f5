#pragma once
// THubServer: the avhub TCP server. One thread accepts connections, one
// thread serves each connection; every connection speaks the line protocol
// of docs/hub_protocol.md against one shared THubStore.

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hub/socket_handle.h"
#include "tools/avhub/hub_store.h"

class THubServer {
 public:
  /// Longest line a client may send; a longer one closes its connection.
  static constexpr size_t kMaxLine = 4 * 1024 * 1024;

  /// The store must outlive the server.
  explicit THubServer(THubStore& store);
  ~THubServer();
  THubServer(const THubServer&) = delete;
  THubServer& operator=(const THubServer&) = delete;

  /// Binds address:port (port 0: a free one) and starts serving. False, with
  /// the reason, when the address cannot be used.
  bool Start(const std::string& address, int port, std::string& error);
  /// The port served, once started.
  int Port() const { return port_; }
  /// Closes the listener and every connection and waits for their threads.
  void Stop();

 private:
  struct TConnection {
    TSocket socket;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(TConnection& connection);
  void ReapFinished(bool all);

  THubStore& store_;
  TSocket listener_;
  TSocket wake_read_, wake_write_;  // a pipe that wakes the accept loop to stop
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex connections_mutex_;
  std::list<std::unique_ptr<TConnection>> connections_;
};

/// The protocol state of one connection, apart from its socket so that tests
/// can feed it lines. Each line gives the text to send back (possibly empty)
/// or ends the connection.
class THubSession {
 public:
  explicit THubSession(THubStore& store) : store_(store) {}
  /// False: the line is no message of the protocol, or arrived out of place;
  /// the connection must be closed. A pending update batch is then dropped.
  bool HandleLine(const std::string& line, std::string& reply);
  /// Why the last HandleLine returned false.
  const std::string& Error() const { return error_; }

 private:
  // A failed session stays failed: its batch is gone and no later line counts.
  bool Fail(const std::string& why) {
    error_ = why;
    failed_ = true;
    mode_ = TMode::Idle;
    batch_.clear();
    queries_.clear();
    return false;
  }

  THubStore& store_;
  enum class TMode { Idle, Query, Update } mode_ = TMode::Idle;
  std::vector<THubQuery> queries_;
  std::vector<THubTriple> batch_;
  std::string error_;
  bool failed_ = false;
};
