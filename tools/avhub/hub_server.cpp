/*
 * Serves the Hub's line protocol over TCP. The accept loop gives each connection a thread, which
 * cuts the received bytes into lines and feeds them to a session of its own; the session collects
 * a query or an update and turns to the shared store only at the closing tag. Replies flow back
 * through a sink that writes to the socket. The list of connections is shared under
 * connections_mutex_, and a connection's thread needs that mutex to finish, so it must not be held
 * while joining one.
 */
#include "tools/avhub/hub_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include "hub/messages.h"
#include "hub/ssxml_parser.h"

namespace {

// end: where the element's tag ends (its last character, for a whole line).
std::string Field(const std::string& element, long end, const char* key, const char* missing) {
  // An attribute left out gives the caller's default: ".*" in a query, the empty text in an
  // update.
  if (SSXMLParser::FindIn(element, key, 0, end) < 0) return missing;
  return DecodeHubText(SSXMLParser::AttributeValue(element, key, end));
}

}  // namespace

bool THubSession::HandleLine(const std::string& line, std::string& reply) {
  reply.clear();
  return HandleLine(line, [&reply](const std::string& piece) {
    reply += piece;
    return true;
  });
}

bool THubSession::Answer(const TReplySink& reply) {
  std::vector<THubStore::TTripleRef> found;
  // The allowance grows with the store, so a plain query does not start to fail as data is added.
  // With the default limits and 1000 triples it is 16777216 + 32 * 1000 = 16809216 units.
  const size_t work_limit = limits_.query_work_base + limits_.query_work_per_triple * store_.Size();
  const bool within = store_.Snapshot(queries_, work_limit, found);
  queries_.clear();
  if (!within) return Fail("a query that costs more than its limit");
  // Written and handed on piece by piece, apart from the store's lock: the
  // triples found stay as they were while the store goes on.
  std::string piece = std::string(kHubDeclaration) + "\n<Updates>\n";
  for (const THubStore::TTripleRef& t : found) {
    piece += TimedTripleLine(t->time, t->object, t->attribute, t->value);
    piece += '\n';
    // Checked after a whole line is added, so a piece may exceed the size by part of a line but
    // never splits one.
    if (piece.size() >= kReplyPiece) {
      if (!reply(piece)) return Fail("the reply could not be sent");
      piece.clear();
    }
  }
  // Sent even when nothing was found, so the client still gets a complete, empty answer ending in
  // <uptodate/>.
  piece += "</Updates>\n<uptodate/>\n";
  if (!reply(piece)) return Fail("the reply could not be sent");
  return true;
}

bool THubSession::HandleLine(const std::string& raw, const TReplySink& reply) {
  if (failed_) return false;
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 32) --e;
  if (b == e) return true;  // blank lines are harmless
  const std::string element = SSXMLParser(raw.substr(b, e - b)).HeldText();
  const long end = static_cast<long>(element.size()) - 1;
  // The first tag has to end at the last character, which rejects two elements on one line as well
  // as text after the tag.
  if (element.front() != '<' || element.back() != '>' || SSXMLParser::TagEnd(element) != end)
    return Fail("a line that is not one element");
  const bool end_tag = element.size() > 1 && element[1] == '/';
  const std::string name = SSXMLParser::ElementName(element);

  // The declaration is accepted in any mode and changes nothing.
  if (name == "?xml") return true;
  if (name == "queries") {
    if (!end_tag) {
      if (mode_ != TMode::Idle) return Fail("<Queries> inside a message");
      mode_ = TMode::Query;
      queries_.clear();
      return true;
    }
    if (mode_ != TMode::Query) return Fail("</Queries> without <Queries>");
    mode_ = TMode::Idle;
    return Answer(reply);
  }
  if (name == "triple" && !end_tag) {
    if (mode_ != TMode::Query) return Fail("<Triple> outside a query");
    // Tested before adding: with the default limit the 1024th line is still taken and the 1025th
    // fails.
    if (queries_.size() >= limits_.max_query_lines)
      return Fail("a query of more than " + std::to_string(limits_.max_query_lines) + " lines");
    // A field the line leaves out matches anything.
    queries_.push_back({THubPattern(Field(element, end, "object=", ".*")),
                        THubPattern(Field(element, end, "attribute=", ".*")),
                        THubPattern(Field(element, end, "value=", ".*"))});
    return true;
  }
  if (name == "updates") {
    if (!end_tag) {
      if (mode_ != TMode::Idle) return Fail("<Updates> inside a message");
      mode_ = TMode::Update;
      batch_.clear();
      return true;
    }
    if (mode_ != TMode::Update) return Fail("</Updates> without <Updates>");
    // The store sees the batch only here, at the closing tag, so an update cut off earlier leaves
    // no part of itself behind.
    mode_ = TMode::Idle;
    std::string why;
    const bool applied = store_.Apply(batch_, why);
    batch_.clear();
    if (!applied) return Fail("the update was not stored: " + why);
    return true;
  }
  if (name == "timedtriple" && !end_tag) {
    if (mode_ != TMode::Update) return Fail("<TimedTriple> outside an update");
    THubTriple t{Field(element, end, "time=", ""), Field(element, end, "object=", ""),
                 Field(element, end, "attribute=", ""), Field(element, end, "value=", "")};
    // What the wire cannot carry back (a zero byte, say) is never stored.
    if (!HubCanCarry(t.time) || !HubCanCarry(t.object) || !HubCanCarry(t.attribute) ||
        !HubCanCarry(t.value))
      return Fail("a text with a control character the Hub cannot keep");
    batch_.push_back(std::move(t));
    return true;
  }
  // A closing </Triple> or </TimedTriple> ends up here too, because the branches above take only
  // opening tags.
  return Fail("an element that is no message: " + name);
}

THubServer::THubServer(THubStore& store, THubLimits limits, TThreadStarter start_thread)
    : store_(store), limits_(limits), start_thread_(std::move(start_thread)) {
  if (!start_thread_)
    start_thread_ = [](std::function<void()> run) { return std::thread(std::move(run)); };
}

THubServer::~THubServer() { Stop(); }

// Takes the listener, the wake pipe and the spare descriptor first and starts the accepting thread
// last, since that thread uses all of them. It must not be called again before Stop: assigning to
// a std::thread that is still joinable ends the process.
bool THubServer::Start(const std::string& address, int port, std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
    return false;
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  if (!listener_.Valid() ||
      ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_.Get(), 64) != 0) {
    // The message is built before the reset, because closing the socket could change errno.
    error =
        "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    listener_.Reset();
    return false;
  }
  socklen_t len = sizeof a;
  // Asks for the bound address, because with port 0 the system has chosen the port and Port() must
  // report the real one.
  if (::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error = std::string("getsockname: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(a.sin_port);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  wake_read_.Reset(fds[0]);
  wake_write_.Reset(fds[1]);
  // A duplicate of the pipe's read end serves as the spare; it is never read through, only kept to
  // occupy a descriptor.
  spare_.Reset(::fcntl(wake_read_.Get(), F_DUPFD_CLOEXEC, 0));
  stopping_ = false;
  try {
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  } catch (const std::system_error& e) {
    error = std::string("cannot start the accepting thread: ") + e.what();
    return false;
  }
  return true;
}

void THubServer::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (!accept_thread_.joinable()) return;
  stopping_ = true;
  const char byte = 0;
  while (::write(wake_write_.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
  // Joined before the connections are shut down: only this thread adds to the list, so no new
  // connection can slip in afterwards.
  accept_thread_.join();
  {
    std::lock_guard<std::mutex> lock(connections_mutex_);
    // Shut down, not closed: this wakes a thread blocked in poll, recv or send, and that thread
    // then closes its own socket in Serve.
    for (auto& c : connections_)
      if (c->socket.Valid()) ::shutdown(c->socket.Get(), SHUT_RDWR);
  }
  ReapFinished(true);
  listener_.Reset();
  wake_read_.Reset();
  wake_write_.Reset();
  spare_.Reset();
}

size_t THubServer::OpenConnections() {
  std::lock_guard<std::mutex> lock(connections_mutex_);
  size_t open = 0;
  // Finished connections stay in the list until they are reaped, so the list's size would count
  // too many.
  for (const auto& c : connections_) open += c->done ? 0 : 1;
  return open;
}

// Moves the finished connections out under the lock and joins them after releasing it. Serve takes
// the same lock as its last step, so joining inside would deadlock. Each TConnection is destroyed
// only after its join, as its thread holds a reference to it.
void THubServer::ReapFinished(bool all) {
  std::list<std::unique_ptr<TConnection>> finished;
  {
    std::lock_guard<std::mutex> lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) c->thread.join();
}

void THubServer::AcceptLoop() {
  bool back_off = false;
  while (!stopping_) {
    // After a failed accept only the wake pipe is watched for a while: the
    // listener stays ready while the connection waits, and polling it then
    // would spin.
    pollfd p[2] = {{wake_read_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
    // When backing off, only the first entry is polled, for at most 100 ms. A timeout gives ready
    // 0, back_off is cleared below, and the next round watches the listener again.
    const int ready = ::poll(p, back_off ? 1 : 2, back_off ? 100 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::cerr << "avhub: poll: " << std::strerror(errno) << std::endl;
      return;
    }
    if (stopping_ || (p[0].revents & POLLIN)) return;
    back_off = false;
    if (ready > 0 && (p[1].revents & POLLIN)) back_off = !AcceptOne();
  }
}

bool THubServer::AcceptOne() {
  TSocket s(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!s.Valid()) {
    const int why = errno;
    if (why != EMFILE && why != ENFILE && why != ENOBUFS && why != ENOMEM)
      return true;  // the peer may already have gone; keep serving the others
    std::cerr << "avhub: cannot accept a connection: " << std::strerror(why) << std::endl;
    if ((why == EMFILE || why == ENFILE) && spare_.Valid()) {
      // Refuse the waiting connection with the descriptor kept for this.
      spare_.Reset();
      // The order matters: the spare is freed so that this accept has a descriptor, and the
      // refused socket is closed so that the spare can be taken again.
      TSocket refused(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      refused.Reset();
      spare_.Reset(::fcntl(wake_read_.Get(), F_DUPFD_CLOEXEC, 0));
    }
    // Returned even when the waiting connection was refused, so the loop pauses while descriptors
    // or memory are short.
    return false;
  }
  ReapFinished(false);
  // The count cannot rise between this test and the insertion below, since only the accepting
  // thread inserts. With the default limit, a connection that arrives while 512 are open is
  // closed.
  if (OpenConnections() >= limits_.max_connections) {
    std::cerr << "avhub: refusing a connection: " << limits_.max_connections
              << " connections are open" << std::endl;
    return true;  // closed as s goes
  }
  if (limits_.send_timeout_ms >= 0) {
    timeval limit{};
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
    limit.tv_sec = limits_.send_timeout_ms / 1000;
    limit.tv_usec = (limits_.send_timeout_ms % 1000) * 1000;
    (void)::setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  auto connection = std::make_unique<TConnection>();
  connection->socket = std::move(s);
  TConnection& c = *connection;
  // Held until the thread is stored in c.thread. A connection that ends at once waits for this
  // lock in Serve, so it cannot be marked done before then, and pop_back below is sure to remove
  // this connection. The reference c stays good because only the pointer moves into the list.
  std::lock_guard<std::mutex> lock(connections_mutex_);
  connections_.push_back(std::move(connection));
  try {
    c.thread = start_thread_([this, &c] { Serve(c); });
  } catch (const std::exception& e) {
    // No thread, no service: the connection is closed, the others go on.
    std::cerr << "avhub: refusing a connection: cannot start its thread: " << e.what() << std::endl;
    connections_.pop_back();
  }
  return true;
}

void THubServer::Serve(TConnection& connection) {
  try {
    ServeLines(connection);
  } catch (const std::exception& e) {
    // Out of memory, say: this connection ends, the store and the others
    // are as they were (a batch is applied whole or not at all).
    std::cerr << "avhub: closing a connection: " << e.what() << std::endl;
  }
  // Closed at once: a peer still sending must see the connection go, not
  // fill a buffer nobody reads. Under the lock, so that Stop never shuts
  // down a descriptor number that was reused meanwhile.
  std::lock_guard<std::mutex> lock(connections_mutex_);
  connection.socket.Reset();
  // Set last, once the socket is closed, because it allows ReapFinished to join this thread and
  // destroy the connection.
  connection.done = true;
}

void THubServer::ServeLines(TConnection& connection) {
  THubSession session(store_, limits_);
  const int fd = connection.socket.Get();
  const TSocket& socket = connection.socket;
  auto send = [&socket](const std::string& piece) {
    // With the send timeout set on the socket, a stalled send fails with EAGAIN or EWOULDBLOCK;
    // only that case is logged here.
    if (socket.SendAll(piece)) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      std::cerr << "avhub: closing a connection: its reply was not taken in time" << std::endl;
    return false;
  };
  std::string pending;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The idle time starts anew with each wait, so any received byte renews it; a negative limit
    // makes poll wait without end.
    const int ready = ::poll(&p, 1, limits_.idle_timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      std::cerr << "avhub: closing a connection: idle for " << limits_.idle_timeout_ms << " ms"
                << std::endl;
      return;
    }
    if (ready < 0) return;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed or reset: a batch cut off here is dropped with the session
    // Bytes kept from earlier reads hold no newline, so the search starts at the new ones. With
    // "abc" pending and "d\ne" received, it starts at 3 and finds the newline at 4; the session
    // gets "abcd" and "e" stays pending.
    const size_t scanned = pending.size();
    pending.append(buffer, static_cast<size_t>(n));
    size_t begin = 0;
    for (size_t nl = pending.find('\n', scanned); nl != std::string::npos;
         nl = pending.find('\n', begin)) {
      if (!session.HandleLine(pending.substr(begin, nl - begin), send)) {
        std::cerr << "avhub: closing a connection: " << session.Error() << std::endl;
        return;
      }
      begin = nl + 1;
    }
    pending.erase(0, begin);
    // Measured after the complete lines are gone, so many short lines arriving together do not
    // count, only an unfinished one.
    if (pending.size() > kMaxLine) {
      std::cerr << "avhub: closing a connection: a line of more than " << kMaxLine << " bytes"
                << std::endl;
      return;
    }
  }
}
