#pragma once
// Client: the blocking TCP line client of the Hub server. Owned by one
// document. Never throws: failures are reported as one "Client: Error: " line
// on the standard error stream and turned into a false or empty result.

#include <string>

#include "hub/socket_handle.h"

class Client {
 public:
  /// receive_timeout_ms: how long Receive waits for data, and Send for room
  /// to send, before giving up (negative: for ever).
  Client(const std::string& host, int port, int receive_timeout_ms = 30000);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connect();
  /// Connects first when no socket is held; sends message + "\n". Once a
  /// send has timed out, later sends fail at once until Close.
  bool Send(const std::string& message);
  /// One receive of at most 2000 bytes, zero bytes included; empty on close,
  /// error or time-out.
  std::string Receive();
  void Close();
  void ReportError(const std::string& message);

  /// Why the last Receive gave the empty text.
  enum class TReceiveEnd { None, Closed, TimedOut, Failed };
  TReceiveEnd LastReceiveEnd() const { return last_end_; }

 private:
  std::string host_;
  int port_;
  int receive_timeout_ms_;
  TSocket socket_;  // no descriptor: Idle
  TReceiveEnd last_end_ = TReceiveEnd::None;
  bool send_stalled_ = false;  // the peer stopped taking what we send
};
