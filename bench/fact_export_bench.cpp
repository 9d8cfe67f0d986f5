// Benchmark of fact export: the time to turn a large document into facts,
// and, in the same run, the cost of the same facts asserted as parsed text
// for comparison.
//
//   fact_export_bench [-events N] [-text N] [-input file.xml]
//
// Without -input a synthetic meeting is built in memory: four cameras at
// 25 fps, four persons, one head position per camera, person and frame, and
// a speaking turn every few seconds, N events in all (default 1000000).
// With -input the document is loaded from the file first (TImpExp::Load)
// and the load is timed too. -text N (default 100000) asserts the first N
// events once more as clause texts (AssertText) into predicates of their own.
// Peak memory is the process's maximum resident set size.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "impexp/impexp.h"
#include "prolog/fact_export.h"
#include "prolog/prolog_bridge.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

std::string Decimal(unsigned value) {  // 0,xxxx as the annotation tools write it
  char text[16];
  std::snprintf(text, sizeof text, "0,%04u", value % 10000);
  return text;
}

void BuildMeeting(TImpExp& doc, long events) {
  static const char* const kPersons[] = {"Anna", "Bert", "Carla", "Dieter"};
  for (int c = 1; c <= 4; ++c) {
    TImpExp::TSource s;
    s.FileName = "C:\\Video\\camera" + std::to_string(c) + ".avi";
    s.Camera = c;
    s.Width = 720;
    s.Height = 576;
    s.Rate = 25;
    s.Length = static_cast<int32_t>(events / 16 + 1);
    doc.Sources.push_back(s);
  }
  const int head = doc.FindOrAddEventType("Head");
  const int start = doc.AddStandardEventType(1);
  const int stop = doc.AddStandardEventType(2);
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  // Built in time order, so each insert lands at the end.
  for (long i = 0; i < events;) {
    const int32_t frame = static_cast<int32_t>(i / 16);
    const int32_t time = frame * 40;
    if (frame % 100 == 0 && i % 16 == 0) {
      auto* e = new ee::TEvent;
      e->Type = (frame / 100) % 2 ? stop : start;
      e->Time = time;
      e->Parameters = {{"Person", kPersons[(frame / 200) % 4]}};
      doc.InsertEvent(e);
      ++i;
      continue;
    }
    auto* e = new ee::TEvent;
    e->Type = head;
    e->Time = time;
    e->Parameters = {{"Person", kPersons[i % 4]},
                     {"Camera", std::to_string(1 + (i / 4) % 4)},
                     {"X", Decimal(next())},
                     {"Y", Decimal(next())},
                     {"Size", Decimal(next())}};
    doc.InsertEvent(e);
    ++i;
  }
}

/// The clause text of one event fact, as a text-based export would write it.
std::string FactText(const TImpExp& doc, const ee::TEvent& e) {
  std::string text = "text_event_" + PrologToken(doc.EventTypes[e.Type].Name, true) + "(" +
                     std::to_string(e.Time) + ", [";
  for (size_t i = 0; i < e.Parameters.size(); ++i) {
    if (i) text += ", ";
    text += "(" + PrologToken(e.Parameters[i].Name, false) + ", " +
            PrologToken(e.Parameters[i].Value, false) + ")";
  }
  return text + "]).\n";
}

}  // namespace

int main(int argc, char** argv) {
  long events = 1000000;
  long text_events = 100000;
  std::string input;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-events"))
      events = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-text"))
      text_events = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-input"))
      input = argv[i + 1];
  }
  try {
    TPrologBridge bridge;
    bridge.Start();
    TImpExp doc;
    auto t0 = std::chrono::steady_clock::now();
    if (input.empty()) {
      BuildMeeting(doc, events);
      std::printf("document: %zu events built in memory in %.2f s, peak memory %.0f MB\n",
                  doc.Events.size(), Seconds(t0), PeakMegabytes());
    } else {
      doc.Load(input, false, false, -1);
      std::printf("load: %zu events from %s in %.2f s, peak memory %.0f MB\n", doc.Events.size(),
                  input.c_str(), Seconds(t0), PeakMegabytes());
    }

    t0 = std::chrono::steady_clock::now();
    ExportFacts(bridge, doc, 0);
    const double export_s = Seconds(t0);
    std::printf("fact export: %zu events in %.2f s, %.2f us per event, peak memory %.0f MB\n",
                doc.Events.size(), export_s, export_s * 1e6 / doc.Events.size(), PeakMegabytes());

    const size_t n = std::min<size_t>(text_events, doc.Events.size());
    if (n > 0) {
      t0 = std::chrono::steady_clock::now();
      for (size_t i = 0; i < n; ++i) bridge.AssertText(FactText(doc, *doc.Events[i]));
      const double text_s = Seconds(t0);
      // The same events once more through term building, for a ratio of one run.
      std::printf(
          "as parsed text: %zu events in %.2f s, %.2f us per event; "
          "text / terms = %.1f\n",
          n, text_s, text_s * 1e6 / n, (text_s / n) / (export_s / doc.Events.size()));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fact_export_bench: %s\n", e.what());
    return 1;
  }
}
