#include "hub/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

Client::Client(const std::string& host, int port, int receive_timeout_ms)
    : host_(host), port_(port), receive_timeout_ms_(receive_timeout_ms) {}

Client::~Client() { Close(); }

bool Client::Connect() {
  // WinSock's start-up has no counterpart on POSIX sockets: it always succeeds.
  char port_text[32];
  std::snprintf(port_text, sizeof port_text, ":%d", port_);

  socket_.Reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!socket_.Valid()) {
    ReportError("Can't create socket");
    return false;
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  // No host-name lookup: the address is read as inet_addr reads it (so the
  // short forms 127.1 and 0x7f.1 are addresses too); anything else cannot
  // be reached, which the connect failure below reports.
  const bool valid = ::inet_aton(host_.c_str(), &address.sin_addr) != 0;
  if (!valid ||
      ::connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    // The socket is kept: later sends fail and report until Close.
    ReportError("Can't connect remote host: " + host_ + port_text);
    return false;
  }
  if (receive_timeout_ms_ >= 0) {
    // A server that accepts and never reads would block a save for ever once
    // the buffers are full. Without the option sends block as before.
    timeval limit{};
    limit.tv_sec = receive_timeout_ms_ / 1000;
    limit.tv_usec = (receive_timeout_ms_ % 1000) * 1000;
    (void)::setsockopt(socket_.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  return true;
}

bool Client::Send(const std::string& message) {
  if (!socket_.Valid() && !Connect()) return false;
  const std::string line = message + "\n";
  if (send_stalled_ || !socket_.SendAll(line)) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) send_stalled_ = true;
    ReportError("Can't send message: " + line);
    return false;
  }
  return true;
}

std::string Client::Receive() {
  last_end_ = TReceiveEnd::None;
  if (!socket_.Valid()) {
    last_end_ = TReceiveEnd::Failed;
    return std::string();
  }
  pollfd pfd{};
  pfd.fd = socket_.Get();
  pfd.events = POLLIN;
  int ready;
  do {
    ready = ::poll(&pfd, 1, receive_timeout_ms_ < 0 ? -1 : receive_timeout_ms_);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    last_end_ = TReceiveEnd::TimedOut;
    return std::string();
  }
  if (ready < 0) {
    last_end_ = TReceiveEnd::Failed;
    return std::string();
  }
  char buffer[2000];
  ssize_t n;
  do {
    n = ::recv(socket_.Get(), buffer, 2000, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    last_end_ = TReceiveEnd::Closed;
    return std::string();
  }
  if (n < 0) {
    // A reset is the peer closing without reading all we sent.
    last_end_ = errno == ECONNRESET ? TReceiveEnd::Closed : TReceiveEnd::Failed;
    return std::string();
  }
  // Every byte counts, a zero byte too: cut there, a chunk would lose what
  // follows it, the end marker included.
  return std::string(buffer, static_cast<size_t>(n));
}

void Client::Close() {
  // WinSock's clean-up has no counterpart here.
  socket_.Reset();
  send_stalled_ = false;
}

void Client::ReportError(const std::string& message) {
  std::cerr << "Client: Error: " << message << std::endl;
}
