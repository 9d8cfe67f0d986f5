// Times TImpExp::LoadFromHub of a 20,000- and a 200,000-triple document,
// each published on an avhub of its own (started in this process on a free
// port), and prints both times and their ratio. Linear reading gives a ratio
// near 10; the goal is at most 12.
//
//   hub_load_bench [--small N] [--runs R]   (N triples in the small document)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "impexp/hub_document.h"
#include "impexp/impexp.h"
#include "tools/avhub/hub_server.h"
#include "tools/avhub/hub_store.h"

namespace {

// Triples of an event with two parameters: ID, Time, Text, Parameters.Count
// and a name and a value for each parameter.
constexpr int kTriplesPerEvent = 8;

void Fill(TImpExp& doc, int triples) {
  doc.AddStandardEventType(1);
  for (int e = 0; e < triples / kTriplesPerEvent; ++e) {
    auto* event = new ee::TEvent;
    event->Type = 0;
    event->Time = e * 40;
    event->Text = "words spoken & \"quoted\" " + std::to_string(e);
    event->Parameters = {{"Person", "Person " + std::to_string(e % 7)},
                         {"Camera", std::to_string(e % 3)}};
    doc.InsertEvent(event);
  }
}

struct TResult {
  size_t triples = 0;
  double seconds = 0;
  size_t events = 0;
};

TResult Measure(int triples, int runs) {
  THubStore store;
  THubServer server(store);
  std::string error;
  if (!server.Start("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "hub_load_bench: %s\n", error.c_str());
    std::exit(1);
  }
  TImpExp source("127.0.0.1", server.Port());
  source.DocumentName = "bench";
  Fill(source, triples);
  size_t published = 0;
  WriteHubDocument(source, [&published](const std::string&, const std::string&,
                                        const std::string&) { ++published; });
  source.SaveToHub();
  while (store.Size() < published) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  TResult result;
  result.triples = published;
  result.seconds = 1e30;
  for (int r = 0; r < runs; ++r) {
    TImpExp doc("127.0.0.1", server.Port());
    doc.DocumentName = "bench";
    const auto start = std::chrono::steady_clock::now();
    doc.LoadFromHub(false, false, -1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    result.seconds = std::min(result.seconds, took.count());
    result.events = doc.Events.size();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int small = 20000, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--small")
      small = std::atoi(argv[i + 1]);
    else if (arg == "--runs")
      runs = std::atoi(argv[i + 1]);
  }
  const TResult a = Measure(small, runs);
  const TResult b = Measure(small * 10, runs);
  std::printf("%zu triples (%zu events): %.3f s\n", a.triples, a.events, a.seconds);
  std::printf("%zu triples (%zu events): %.3f s\n", b.triples, b.events, b.seconds);
  std::printf("ratio for 10 times the data: %.2f (goal: at most 12)\n", b.seconds / a.seconds);
  return 0;
}
