// Loads one event document the way a run does and reports how long the load
// and the fact export took and how much memory the process held at its peak.
//
//   bench_avevents_load FILE [--no-export]
//
// Prints "name value" lines: events, load_s, load_peak_mb, export_s, peak_mb.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "impexp/impexp.h"
#include "prolog/fact_export.h"
#include "prolog/prolog_bridge.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Peak resident memory so far (VmHWM), in megabytes.
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--no-export]\n", argv[0]);
    return 2;
  }
  const bool with_export = !(argc > 2 && std::strcmp(argv[2], "--no-export") == 0);
  try {
    TPrologBridge bridge;
    if (with_export) bridge.Start();
    TImpExp doc;
    auto start = std::chrono::steady_clock::now();
    doc.Load(argv[1], false, false, -1);
    std::printf("events %zu\nload_s %.3f\nload_peak_mb %.1f\n", doc.Events.size(), Seconds(start),
                PeakMb());
    if (with_export) {
      start = std::chrono::steady_clock::now();
      ExportFacts(bridge, doc, 0);
      std::printf("export_s %.3f\n", Seconds(start));
    }
    std::printf("peak_mb %.1f\n", PeakMb());
    std::fflush(stdout);
    // The engine is left as it is; the process ends here.
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
}
