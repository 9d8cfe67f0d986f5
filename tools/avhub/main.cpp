// avhub: a Hub server to run avdirector against. Serves the line protocol of
// docs/hub_protocol.md on 127.0.0.1:4000 (or --listen ADDR:PORT), with the
// triples in memory or, with --db FILE, in an SQLite database.

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/avhub/hub_server.h"
#include "tools/avhub/hub_store.h"

namespace {

const char kUsage[] =
    "usage: avhub [--listen ADDR:PORT] [--db FILE]\n"
    "  --listen ADDR:PORT  IPv4 address and port to serve (default 127.0.0.1:4000; port 0: any free)\n"
    "  --db FILE           keep the triples in this SQLite database (default: in memory)\n";

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::atoi(text.c_str());
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  int port = 4000;
  std::string db;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if ((arg == "--listen" || arg == "--db") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--db") {
        db = value;
        continue;
      }
      const size_t colon = value.rfind(':');
      if (colon == std::string::npos || !ParsePort(value.substr(colon + 1), port)) {
        std::cerr << "avhub: --listen wants ADDR:PORT, not " << value << "\n";
        return 2;
      }
      address = value.substr(0, colon);
      continue;
    }
    std::cerr << "avhub: unknown argument " << arg << "\n" << kUsage;
    return 2;
  }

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
    THubServer server(store);
    std::string error;
    if (!server.Start(address, port, error)) {
      std::cerr << "avhub: " << error << std::endl;
      return 1;
    }
    std::cout << "avhub: listening on " << address << ":" << server.Port() << " ("
              << (db.empty() ? std::string("in memory") : db) << ", " << store.Size()
              << " triples)" << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    server.Stop();
  } catch (const THubStoreError& e) {
    std::cerr << "avhub: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
