#pragma once
// THubServer: the avhub TCP server. One thread accepts connections, one
// thread serves each connection; every connection speaks the line protocol
// of docs/hub_protocol.md against one shared THubStore.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/socket_handle.h"
#include "tools/avhub/hub_store.h"

/// Bounds that keep one client from taking what the others need.
struct THubLimits {
  /// Connections served at once; one more is closed as soon as it arrives.
  size_t max_connections = 512;
  /// A connection that sends nothing for this long is closed (negative:
  /// never).
  int idle_timeout_ms = 300000;
  /// A reply whose sending makes no progress for this long is given up and
  /// its connection closed, so that a client that never reads holds no
  /// memory for long (negative: wait for ever).
  int send_timeout_ms = 30000;
  /// Triple lines one query may hold; more close the connection.
  size_t max_query_lines = 1024;
  /// The matching work one query may cost (THubStore::Snapshot's units): a
  /// base and so much per stored triple; more close the connection.
  size_t query_work_base = size_t{1} << 24;
  size_t query_work_per_triple = 32;
};

class THubServer {
 public:
  /// Longest line a client may send; a longer one closes its connection.
  static constexpr size_t kMaxLine = 4 * 1024 * 1024;

  /// Starts the thread that serves one connection; may throw
  /// std::system_error as std::thread does (tests make it fail).
  using TThreadStarter = std::function<std::thread(std::function<void()>)>;

  /// The store must outlive the server.
  explicit THubServer(THubStore& store, THubLimits limits = THubLimits(),
                      TThreadStarter start_thread = nullptr);
  ~THubServer();
  THubServer(const THubServer&) = delete;
  THubServer& operator=(const THubServer&) = delete;

  /// Binds address:port (port 0: a free one) and starts serving. False, with
  /// the reason, when the address cannot be used.
  bool Start(const std::string& address, int port, std::string& error);
  /// The port served, once started.
  int Port() const { return port_; }
  /// Connections being served now.
  size_t OpenConnections();
  /// Closes the listener and every connection and waits for their threads.
  void Stop();

 private:
  struct TConnection {
    TSocket socket;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  /// Takes one waiting connection and serves it, or closes it at once when
  /// it cannot be served. False when accepting fails for want of
  /// descriptors or memory, so that the loop waits a while.
  bool AcceptOne();
  void Serve(TConnection& connection);
  void ServeLines(TConnection& connection);
  void ReapFinished(bool all);

  THubStore& store_;
  THubLimits limits_;
  TThreadStarter start_thread_;
  TSocket listener_;
  TSocket wake_read_, wake_write_;  // a pipe that wakes the accept loop to stop
  // A descriptor held in reserve: when none is left, it is given up to take
  // a waiting connection and close it, so that the peer learns at once and
  // the listener does not stay ready for ever.
  TSocket spare_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex connections_mutex_;
  std::list<std::unique_ptr<TConnection>> connections_;
};

/// The protocol state of one connection, apart from its socket so that tests
/// can feed it lines. Each line gives the text to send back (possibly none)
/// or ends the connection.
class THubSession {
 public:
  /// Takes one piece of a reply to send; false when it could not be sent.
  using TReplySink = std::function<bool(const std::string& piece)>;
  /// A reply is handed on in pieces of about this size, as it is written.
  static constexpr size_t kReplyPiece = 64 * 1024;

  explicit THubSession(THubStore& store, const THubLimits& limits = THubLimits())
      : store_(store), limits_(limits) {}
  /// False: the line is no message of the protocol, arrived out of place,
  /// asks more than the limits allow, or its reply could not be sent; the
  /// connection must be closed. A pending update batch is then dropped.
  bool HandleLine(const std::string& line, const TReplySink& reply);
  /// The same with the whole reply gathered in one text.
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
  bool Answer(const TReplySink& reply);

  THubStore& store_;
  THubLimits limits_;
  enum class TMode { Idle, Query, Update } mode_ = TMode::Idle;
  std::vector<THubQuery> queries_;
  std::vector<THubTriple> batch_;
  std::string error_;
  bool failed_ = false;
};
