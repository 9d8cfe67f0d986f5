// avhub under load: many clients publish and read documents at once. Starts
// the avhub program on a free port, runs the clients as threads of this
// process (each with its own connections, as separate programs would have),
// and checks that nothing is lost and that every read returns one whole
// published version of its document, never a mixture and never an older one
// than that reader saw before. Prints throughput in triples per second and
// avhub's memory after each round, which must not grow once every document
// is stored.
//
//   hub_load_clients AVHUB [--clients 50] [--documents 200] [--triples 10000]
//                          [--rounds 3] [--reads 4] [--readback 1] [--db FILE]
//
// Document d is "loadD"; its triples are (loadD.t.I, v, "R:I") for I below
// --triples, R the round that published it. Each client owns documents
// d mod clients == its number; per round it publishes each of them and,
// once it reads back, reads --reads documents of any client. With
// --readback 0 publishers go on at once, and after each round one reader
// waits until every document reads back in the round's version. Exit status
// 1 on any lost or mixed document.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hub/client.h"
#include "hub/messages.h"
#include "hub/ssxml_parser.h"
#include "hub/timed_triples.h"

namespace {

struct TOptions {
  std::string avhub;
  std::string db;
  int clients = 50;
  int documents = 200;
  int triples = 10000;
  int rounds = 3;
  int reads = 4;
  bool readback = true;  // each publisher reads its document back before going on
};

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// The avhub program on a free port, stopped with SIGTERM at the end.
class TAvhub {
 public:
  explicit TAvhub(const TOptions& o) {
    int out[2];
    if (pipe(out) != 0) Die("pipe");
    pid_ = fork();
    if (pid_ < 0) Die("fork");
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<const char*> argv = {o.avhub.c_str(), "--listen", "127.0.0.1:0"};
      if (!o.db.empty()) {
        argv.push_back("--db");
        argv.push_back(o.db.c_str());
      }
      argv.push_back(nullptr);
      execv(o.avhub.c_str(), const_cast<char**>(argv.data()));
      _exit(127);
    }
    close(out[1]);
    // "avhub: listening on 127.0.0.1:PORT (...)"
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const size_t colon = line.rfind(':', line.find(" ("));
    if (line.find("listening") == std::string::npos || colon == std::string::npos)
      Die("avhub did not start: " + line);
    port_ = std::atoi(line.c_str() + colon + 1);
  }
  ~TAvhub() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }
  /// Resident and peak resident memory in KiB, from /proc.
  void Memory(long& rss, long& peak) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    rss = peak = -1;
    while (status >> key) {
      if (key == "VmRSS:")
        status >> rss;
      else if (key == "VmHWM:")
        status >> peak;
    }
  }

  [[noreturn]] static void Die(const std::string& why) {
    std::fprintf(stderr, "hub_load_clients: %s\n", why.c_str());
    std::exit(2);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

struct TTotals {
  std::atomic<long> published{0};  // triples
  std::atomic<long> read{0};       // triples
  std::atomic<long> reads{0};
  std::atomic<long> own_reads{0};  // a publisher reading its new version back
  std::atomic<long> empty_reads{0};
  std::atomic<long> previous_version_reads{0};  // a version older than the newest
  std::atomic<long> faults{0};
  std::atomic<double> longest_wait{0};  // from a publish's end to reading it back
  std::mutex report;
};

std::string Name(int d) { return "load" + std::to_string(d); }

bool Publish(int port, int d, int round, int triples) {
  Client client("127.0.0.1", port, 120000);
  const std::string prefix = Name(d) + ".t.";
  const std::string version = std::to_string(round) + ":";
  bool ok = SendHeader(client) && client.Send("<Updates>");
  for (int i = 0; ok && i < triples; ++i)
    ok = SendTimedTriple(client, prefix + std::to_string(i), "v", version + std::to_string(i));
  return ok && client.Send("</Updates>");
}

// Reads document d; gives its version (0: not published yet), or -1 with
// the reason when the reply is not one whole version.
int ReadVersion(int port, int d, int triples, size_t& count, std::string& why) {
  Client client("127.0.0.1", port, 120000);
  if (!SendHeader(client) || !SendQuery(client, Name(d) + "..*", ".*", ".*")) {
    why = "query not sent";
    return -1;
  }
  SSXMLParser parser(client);
  TTimedTriples reply;
  reply.Parse(parser.HeldText());
  count = reply.Size();
  if (count == 0) return 0;
  if (count != static_cast<size_t>(triples)) {
    why = std::to_string(count) + " triples";
    return -1;
  }
  std::vector<bool> seen(triples, false);
  int version = -1;
  const std::string prefix = Name(d) + ".t.";
  for (size_t k = 0; k < count; ++k) {
    const tagTimedTriple& t = reply[k];
    const size_t colon = t.value.find(':');
    const int v = std::atoi(t.value.c_str());
    const int i = std::atoi(t.object.c_str() + prefix.size());
    if (t.object.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos || i < 0 ||
        i >= triples || seen[i] || t.value.substr(colon + 1) != std::to_string(i)) {
      why = "a stray triple " + t.object + " " + t.value;
      return -1;
    }
    seen[i] = true;
    if (version < 0) version = v;
    if (v != version) {
      why = "versions " + std::to_string(version) + " and " + std::to_string(v) + " mixed";
      return -1;
    }
  }
  return version;
}

void Fault(TTotals& totals, const std::string& what) {
  ++totals.faults;
  std::lock_guard<std::mutex> lock(totals.report);
  std::fprintf(stderr, "FAULT: %s\n", what.c_str());
}

// newest[d]: the newest version of d whose publish has ended.
void RunClient(const TOptions& o, int port, int c, int round, std::vector<std::atomic<int>>& newest,
               std::vector<int>& last_seen, TTotals& totals) {
  std::mt19937 random(static_cast<unsigned>(c * 7919 + round));
  for (int d = c; d < o.documents; d += o.clients) {
    if (!Publish(port, d, round, o.triples)) Fault(totals, "publishing " + Name(d) + " failed");
    totals.published += o.triples;
    // The protocol does not acknowledge an update: the publisher reads its
    // document until the new version is there, and only then counts it as
    // the newest that every later read must see at least.
    const auto published = TClock::now();
    for (; o.readback;) {
      size_t count = 0;
      std::string why;
      const int v = ReadVersion(port, d, o.triples, count, why);
      ++totals.reads;
      ++totals.own_reads;
      totals.read += static_cast<long>(count);
      if (v < 0) Fault(totals, "reading back " + Name(d) + ": " + why);
      if (v == round) {
        newest[d] = round;
        last_seen[d] = round;
        break;
      }
      if (v > round || Since(published) > 60) {
        Fault(totals, "published " + Name(d) + " version " + std::to_string(round) +
                          " still reads back as version " + std::to_string(v) + " after " +
                          std::to_string(static_cast<int>(Since(published))) + " s");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (o.readback) totals.longest_wait = std::max(totals.longest_wait.load(), Since(published));
    for (int k = 0; k < o.reads; ++k) {
      const int r = static_cast<int>(random() % o.documents);
      const int before = newest[r];
      size_t count = 0;
      std::string why;
      const int v = ReadVersion(port, r, o.triples, count, why);
      ++totals.reads;
      totals.read += static_cast<long>(count);
      if (v < 0) {
        Fault(totals, "reading " + Name(r) + ": " + why);
      } else if (v < last_seen[r] || v < before) {
        // Older than what this reader saw before, or than a publish that
        // had already ended when the read began.
        Fault(totals, "reading " + Name(r) + ": version " + std::to_string(v) + " after version " +
                          std::to_string(std::max(last_seen[r], before)));
      } else {
        if (v == 0)
          ++totals.empty_reads;
        else if (v < newest[r])
          ++totals.previous_version_reads;
        last_seen[r] = v;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: hub_load_clients AVHUB [--clients N] [--documents N] [--triples N] "
                 "[--rounds N] [--reads N] [--readback 0|1] [--db FILE]\n");
    return 2;
  }
  o.avhub = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int n = std::atoi(argv[i + 1]);
    if (arg == "--clients")
      o.clients = n;
    else if (arg == "--documents")
      o.documents = n;
    else if (arg == "--triples")
      o.triples = n;
    else if (arg == "--rounds")
      o.rounds = n;
    else if (arg == "--reads")
      o.reads = n;
    else if (arg == "--db")
      o.db = argv[i + 1];
    else if (arg == "--readback")
      o.readback = n != 0;
    else
      TAvhub::Die("unknown option " + arg);
  }
  if (o.clients < 1 || o.documents < 1 || o.triples < 1 || o.rounds < 1 || o.reads < 0)
    TAvhub::Die("counts must be positive");

  TAvhub hub(o);
  TTotals totals;
  std::vector<std::atomic<int>> newest(o.documents);
  for (auto& n : newest) n = 0;
  std::vector<std::vector<int>> last_seen(o.clients, std::vector<int>(o.documents, 0));
  std::printf("%d clients, %d documents of %d triples, %d rounds, %d reads per publish%s\n",
              o.clients, o.documents, o.triples, o.rounds, o.reads,
              o.db.empty() ? "" : ", SQLite store");
  long rss = 0, peak = 0;
  hub.Memory(rss, peak);
  std::printf("avhub at start: %ld KiB resident\n", rss);

  const auto start = TClock::now();
  for (int round = 1; round <= o.rounds; ++round) {
    const auto round_start = TClock::now();
    const long published_before = totals.published, read_before = totals.read;
    std::vector<std::thread> threads;
    for (int c = 0; c < o.clients; ++c)
      threads.emplace_back(RunClient, std::cref(o), hub.Port(), c, round, std::ref(newest),
                           std::ref(last_seen[c]), std::ref(totals));
    for (auto& t : threads) t.join();
    const double took = Since(round_start);
    if (!o.readback) {
      const auto sweep = TClock::now();
      for (int d = 0; d < o.documents; ++d) {
        for (;;) {
          size_t count = 0;
          std::string why;
          const int v = ReadVersion(hub.Port(), d, o.triples, count, why);
          if (v == round) break;
          if (v < 0 || v > round || Since(sweep) > 120) {
            Fault(totals, "after round " + std::to_string(round) + " " + Name(d) +
                              " reads as version " + std::to_string(v) + " " + why);
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        newest[d] = round;
      }
      std::printf("round %d: every document read back %.1f s after its clients ended\n", round,
                  Since(sweep));
    }
    hub.Memory(rss, peak);
    std::printf(
        "round %d: %.1f s, published %.0f triples/s, read %.0f triples/s, "
        "avhub %ld KiB resident (peak %ld KiB)\n",
        round, took, (totals.published - published_before) / took,
        (totals.read - read_before) / took, rss, peak);
    std::fflush(stdout);
  }
  const double took = Since(start);

  // Nothing lost: every document reads back whole, in its last version
  // (updates still waiting in the server get a minute to land).
  const auto end = TClock::now();
  for (int d = 0; d < o.documents; ++d) {
    for (;;) {
      size_t count = 0;
      std::string why;
      const int v = ReadVersion(hub.Port(), d, o.triples, count, why);
      if (v == o.rounds) break;
      if (v < 0 || Since(end) > 60) {
        Fault(totals,
              "at the end " + Name(d) + " reads as version " + std::to_string(v) + " " + why);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::printf("every document in its last version %.1f s after the clients ended\n", Since(end));
  std::printf(
      "total: %.1f s, %ld triples published (%.0f/s), %ld read in %ld reads (%.0f/s), "
      "%.0f triples/s together\n",
      took, totals.published.load(), totals.published / took, totals.read.load(),
      totals.reads.load(), totals.read / took, (totals.published + totals.read) / took);
  std::printf(
      "reads of a publisher waiting for its version: %ld; of a document not yet "
      "published: %ld; of a version that a publish replaced during the read: %ld; "
      "longest wait for a publish to read back: %.1f s; faults: %ld\n",
      totals.own_reads.load(), totals.empty_reads.load(), totals.previous_version_reads.load(),
      totals.longest_wait.load(), totals.faults.load());
  return totals.faults == 0 ? 0 : 1;
}
