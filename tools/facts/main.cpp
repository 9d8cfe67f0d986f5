// avfacts: reads a document with the program's own readers and writes what
// the program makes of it: the facts its fact export asserts, and the
// document itself as the program saves it.
//
//   avfacts --input FILE [--facts] [--events FILE]
//
// --facts writes the facts text (tools/facts/fact_file.h) to standard output;
// --events saves the document as an AVEvents file. The input is any document
// the program reads: AVEvents, a Transcriber transcript, an ANVIL annotation
// or an RTTM timeline.
// Exit status: 0 when done, 2 for a usage error, 255 when the document cannot
// be read or written (one error line on standard error, as the program
// prints it).

#include <iostream>
#include <string>

#include "tools/facts/fact_file.h"

namespace {

int Usage(const char* program) {
  std::cerr << "usage: " << program << " --input FILE [--facts] [--events FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TFactsOptions options;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--facts") {
      options.WriteFacts = true;
    } else if ((arg == "--input" || arg == "--events") && i + 1 < argc) {
      if (arg == "--input") {
        options.InputPath = argv[++i];
        have_input = true;
      } else {
        options.EventsPath = argv[++i];
      }
    } else {
      return Usage(argv[0]);
    }
  }
  if (!have_input || (!options.WriteFacts && !options.EventsPath)) return Usage(argv[0]);
  return RunFacts(options, std::cout, std::cerr) & 0xFF;
}
