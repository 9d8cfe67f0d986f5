#include "tools/avhub/hub_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "hub/messages.h"
#include "hub/ssxml_parser.h"

namespace {

// end: where the element's tag ends (its last character, for a whole line).
std::string Field(const std::string& element, long end, const char* key, const char* missing) {
  if (SSXMLParser::FindIn(element, key, 0, end) < 0) return missing;
  return DecodeHubText(SSXMLParser::AttributeValue(element, key, end));
}

}  // namespace

bool THubSession::HandleLine(const std::string& raw, std::string& reply) {
  reply.clear();
  if (failed_) return false;
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 32) --e;
  if (b == e) return true;  // blank lines are harmless
  const std::string element = SSXMLParser(raw.substr(b, e - b)).HeldText();
  const long end = static_cast<long>(element.size()) - 1;
  if (element.front() != '<' || element.back() != '>' || SSXMLParser::TagEnd(element) != end)
    return Fail("a line that is not one element");
  const bool end_tag = element.size() > 1 && element[1] == '/';
  const std::string name = SSXMLParser::ElementName(element);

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
    std::vector<THubTriple> found;
    store_.Query(queries_, [&found](const THubTriple& t) { found.push_back(t); });
    queries_.clear();
    reply = std::string(kHubDeclaration) + "\n<Updates>\n";
    for (const THubTriple& t : found)
      reply += TimedTripleLine(t.time, t.object, t.attribute, t.value) + "\n";
    reply += "</Updates>\n<uptodate/>\n";
    return true;
  }
  if (name == "triple" && !end_tag) {
    if (mode_ != TMode::Query) return Fail("<Triple> outside a query");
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
  return Fail("an element that is no message: " + name);
}

THubServer::THubServer(THubStore& store) : store_(store) {}

THubServer::~THubServer() { Stop(); }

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
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    listener_.Reset();
    return false;
  }
  socklen_t len = sizeof a;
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
  stopping_ = false;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void THubServer::Stop() {
  if (!accept_thread_.joinable()) return;
  stopping_ = true;
  const char byte = 0;
  while (::write(wake_write_.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
  accept_thread_.join();
  {
    std::lock_guard<std::mutex> lock(connections_mutex_);
    for (auto& c : connections_)
      if (c->socket.Valid()) ::shutdown(c->socket.Get(), SHUT_RDWR);
  }
  ReapFinished(true);
  listener_.Reset();
  wake_read_.Reset();
  wake_write_.Reset();
}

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
  while (!stopping_) {
    pollfd p[2] = {{listener_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "avhub: poll: " << std::strerror(errno) << std::endl;
      return;
    }
    if (stopping_ || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    TSocket s(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!s.Valid()) continue;  // the peer may already have gone; keep serving the others
    ReapFinished(false);
    auto connection = std::make_unique<TConnection>();
    connection->socket = std::move(s);
    TConnection& c = *connection;
    {
      std::lock_guard<std::mutex> lock(connections_mutex_);
      connections_.push_back(std::move(connection));
    }
    c.thread = std::thread([this, &c] { Serve(c); });
  }
}

void THubServer::Serve(TConnection& connection) {
  THubSession session(store_);
  const int fd = connection.socket.Get();
  std::string pending;
  std::string reply;
  char buffer[65536];
  bool open = true;
  while (open) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // closed or reset: a batch cut off here is dropped with the session
    const size_t scanned = pending.size();
    pending.append(buffer, static_cast<size_t>(n));
    size_t begin = 0;
    for (size_t nl = pending.find('\n', scanned); nl != std::string::npos;
         nl = pending.find('\n', begin)) {
      if (!session.HandleLine(pending.substr(begin, nl - begin), reply)) {
        std::cerr << "avhub: closing a connection: " << session.Error() << std::endl;
        open = false;
        break;
      }
      if (!reply.empty() && !connection.socket.SendAll(reply)) {
        open = false;
        break;
      }
      begin = nl + 1;
    }
    if (!open) break;
    pending.erase(0, begin);
    if (pending.size() > kMaxLine) {
      std::cerr << "avhub: closing a connection: a line of more than " << kMaxLine << " bytes"
                << std::endl;
      break;
    }
  }
  // Closed at once: a peer still sending must see the connection go, not
  // fill a buffer nobody reads. Under the lock, so that Stop never shuts
  // down a descriptor number that was reused meanwhile.
  std::lock_guard<std::mutex> lock(connections_mutex_);
  connection.socket.Reset();
  connection.done = true;
}
