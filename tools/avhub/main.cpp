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
    "usage: avhub [--listen ADDR:PORT] [--db FILE] [--max-connections N]\n"
    "             [--idle-timeout SECONDS] [--send-timeout SECONDS]\n"
    "  --listen ADDR:PORT      IPv4 address and port to serve (default 127.0.0.1:4000; port 0: any "
    "free)\n"
    "  --db FILE               keep the triples in this SQLite database (default: in memory)\n"
    "  --max-connections N     connections served at once; more are closed on arrival (default "
    "512)\n"
    "  --idle-timeout SECONDS  close a connection that sends nothing for so long (default 300; 0: "
    "never)\n"
    "  --send-timeout SECONDS  close a connection that takes no part of its reply for so long\n"
    "                          (default 30; 0: never)\n";

// A whole number from 1 (0 too when zero_ok) to limit.
bool ParseCount(const std::string& text, long limit, bool zero_ok, long& n) {
  // Nine digits at most keep the value below 1000000000, which fits even a 32-bit long, so the
  // conversion cannot overflow. Signs and spaces are refused as well.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  n = std::atol(text.c_str());
  return n <= limit && (n > 0 || zero_ok);
}

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // Five digits reach at most 99999, which fits an int before the range test. The port is
  // overwritten even when that test fails.
  port = std::atoi(text.c_str());
  return port <= 65535;
}

}  // namespace

// Returns 0 after help or a stop signal, 1 when the store or the server cannot start, and 2 for a
// bad command line.
int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  int port = 4000;
  std::string db;
  THubLimits limits;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // An option given last, without its value, fails this test and the one for --listen and --db,
    // and so ends as an unknown argument.
    if ((arg == "--max-connections" || arg == "--idle-timeout" || arg == "--send-timeout") &&
        i + 1 < argc) {
      const std::string value = argv[++i];
      long n = 0;
      const bool connections = arg == "--max-connections";
      // Seconds up to a day, kept in milliseconds; 0: no time-out.
      if (!ParseCount(value, connections ? 1000000 : 86400, !connections, n)) {
        std::cerr << "avhub: " << arg << " wants a whole number, not " << value << "\n";
        return 2;
      }
      // A day is 86400 * 1000 = 86400000 milliseconds, which fits an int. Zero becomes -1, the
      // value that stands for no time-out, while --max-connections has already refused zero.
      if (connections)
        limits.max_connections = static_cast<size_t>(n);
      else
        (arg == "--idle-timeout" ? limits.idle_timeout_ms : limits.send_timeout_ms) =
            n == 0 ? -1 : static_cast<int>(n * 1000);
      continue;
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
  // Threads inherit the mask of the thread that creates them, so the server must be started after
  // this call.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the peer has closed then returns an error instead of ending the whole
  // process.
  signal(SIGPIPE, SIG_IGN);

  try {
    // Declared before the server that is given a reference to it, so it is destroyed after the
    // server.
    THubStore store(db);
    THubServer server(store, limits);
    std::string error;
    if (!server.Start(address, port, error)) {
      std::cerr << "avhub: " << error << std::endl;
      return 1;
    }
    // The port comes from the server because port 0 lets the system choose one. std::endl flushes,
    // so a program reading through a pipe sees the line at once.
    std::cout << "avhub: listening on " << address << ":" << server.Port() << " ("
              << (db.empty() ? std::string("in memory") : db) << ", " << store.Size() << " triples)"
              << std::endl;
    int received = 0;
    // The main thread sleeps here until one of the three signals arrives; which one makes no
    // difference to the shutdown.
    sigwait(&stop_signals, &received);
    server.Stop();
  } catch (const THubStoreError& e) {
    std::cerr << "avhub: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
