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

#include "platform/error.h"
#include "platform/options.h"
#include "tools/facts/fact_file.h"

int main(int argc, char** argv) {
  TFactsOptions options;
  bool have_input = false;
  TOptions table(argv[0]);
  table.Add(
      {"--input", "FILE", "the document to read (required)", "", [&](const std::string& path) {
         options.InputPath = path;
         have_input = true;
       }});
  table.Flag("--facts", "write the facts text to standard output", options.WriteFacts);
  table.Add({"--events", "FILE", "save the document as an AVEvents file", "",
             [&](const std::string& path) { options.EventsPath = path; }});
  try {
    if (!table.Parse(argc, argv)) {
      std::cout << table.Usage();
      return 0;
    }
  } catch (const TError& e) {
    std::cerr << table.Program() << ": " << e.what() << "\n" << table.Usage();
    return 2;
  }
  if (!have_input || (!options.WriteFacts && !options.EventsPath)) {
    std::cerr << table.Usage();
    return 2;
  }
  return RunFacts(options, std::cout, std::cerr) & 0xFF;
}
