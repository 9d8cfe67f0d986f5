// avhub: a Hub server to run avdirector against. Serves the line protocol of
// docs/hub_protocol.md on the documents' default Hub (the build's AV_HUB_HOST
// and AV_HUB_PORT; or --listen ADDR:PORT), with the triples in memory or, with
// --db FILE, in an SQLite database.

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "impexp/impexp.h"
#include "platform/error.h"
#include "platform/options.h"
#include "tools/avhub/hub_server.h"
#include "tools/avhub/hub_store.h"

namespace {

// Seconds up to a day; kept in milliseconds, 0 (no time-out) as -1.
constexpr long kLongestTimeoutSeconds = 86400;
constexpr long kMostConnections = 1000000;

long Seconds(int milliseconds) { return milliseconds < 0 ? 0 : milliseconds / 1000; }
int Milliseconds(long seconds) { return seconds == 0 ? -1 : static_cast<int>(seconds * 1000); }

// ADDR:PORT, the port from 0 (any free one) to 65535.
void ParseListen(const std::string& value, std::string& address, int& port) {
  const size_t colon = value.rfind(':');
  const std::string digits = colon == std::string::npos ? "" : value.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(digits.c_str()) > 65535)
    throw TError("--listen wants ADDR:PORT, not " + value);
  address = value.substr(0, colon);
  port = std::atoi(digits.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = kDefaultHubHost;
  int port = kDefaultHubPort;
  std::string db;
  THubLimits limits;
  long connections = static_cast<long>(limits.max_connections);
  long idle_seconds = Seconds(limits.idle_timeout_ms);
  long send_seconds = Seconds(limits.send_timeout_ms);

  TOptions options("avhub");
  options.Add({"--listen", "ADDR:PORT", "IPv4 address and port to serve",
               address + ":" + std::to_string(port) + "; port 0: any free",
               [&](const std::string& value) { ParseListen(value, address, port); }});
  options.Text("--db", "FILE", "keep the triples in this SQLite database", db, "in memory");
  options.Number("--max-connections", "N", "connections served at once; more are closed on arrival",
                 connections, 1, kMostConnections);
  options.Number("--idle-timeout", "SECONDS", "close a connection that sends nothing for so long",
                 idle_seconds, 0, kLongestTimeoutSeconds, "0: never");
  options.Number("--send-timeout", "SECONDS",
                 "close a connection that takes no part of its reply for so long", send_seconds, 0,
                 kLongestTimeoutSeconds, "0: never");
  try {
    if (!options.Parse(argc, argv)) {
      std::cout << options.Usage();
      return 0;
    }
  } catch (const TError& e) {
    std::cerr << "avhub: " << e.what() << "\n";
    return 2;
  }
  limits.max_connections = static_cast<size_t>(connections);
  limits.idle_timeout_ms = Milliseconds(idle_seconds);
  limits.send_timeout_ms = Milliseconds(send_seconds);

  // Blocked before any thread starts, so that only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    THubStore store(db);
    THubServer server(store, limits);
    std::string error;
    if (!server.Start(address, port, error)) {
      std::cerr << "avhub: " << error << std::endl;
      return 1;
    }
    std::cout << "avhub: listening on " << address << ":" << server.Port() << " ("
              << (db.empty() ? std::string("in memory") : db) << ", " << store.Size() << " triples)"
              << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    server.Stop();
  } catch (const THubStoreError& e) {
    std::cerr << "avhub: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
