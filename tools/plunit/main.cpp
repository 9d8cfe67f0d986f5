// avplunit: runs plunit test files against the rule base, loaded into the
// engine exactly as the program loads it.
//
//   avplunit [--builtin] [--consult FILE]... [--] TESTFILE.plt...
//
// The rule base is loaded as the program loads it: --builtin asserts the
// built-in rule text clause by clause (so every predicate is dynamic, as in a
// real run), then each --consult file is consulted in order; the test files
// are loaded and run_tests runs them.
// Exit status: 0 when every test passed, 1 when a test failed or a file did
// not load cleanly, 2 for a usage error or an engine exception.

#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "prolog/prolog_bridge.h"

namespace {

int Usage(const char* program) {
  std::cerr << "usage: " << program << " [--builtin] [--consult FILE]... [--] TESTFILE.plt...\n";
  return 2;
}

int LoadErrors(TPrologBridge& bridge) {
  TPrologBridge::TFrame frame;
  term_t args = bridge.NewTermRefs(2);
  if (!PL_put_atom_chars(args, "avplunit_load_errors")) return 1;
  if (!bridge.QueryFirst("get_flag", args, 2)) return 1;
  return std::stoi(bridge.TermText(args + 1));
}

}  // namespace

int main(int argc, char** argv) {
  bool builtin = false;
  std::vector<std::string> consults;
  std::vector<std::string> tests;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && arg == "--builtin") {
      builtin = true;
    } else if (!options_done && arg == "--consult") {
      if (++i >= argc) return Usage(argv[0]);
      consults.push_back(argv[i]);
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return Usage(argv[0]);
    } else {
      tests.push_back(arg);
    }
  }
  if (tests.empty()) return Usage(argv[0]);

  try {
    TPrologBridge bridge;
    bridge.Start();
    // The program runs quietly; here plunit's progress and summary are wanted.
    bridge.CallText("set_prolog_flag(verbose, normal)");
    // Counts every error message, so that a file that loads only in part
    // (a syntax error, say) fails the run instead of running fewer tests.
    bridge.AssertText("message_hook(_, error, _) :- flag(avplunit_load_errors, N, N + 1), fail");
    LoadRules(bridge, builtin ? 0 : -1, consults);
    bridge.CallText("use_module(library(plunit))");
    for (const std::string& file : tests) bridge.ConsultFile(file);
    const int load_errors = LoadErrors(bridge);
    bool passed;
    {
      TPrologBridge::TFrame frame;
      passed = bridge.QueryFirst("run_tests", 0, 0);
    }
    std::cout.flush();
    bridge.ShutDown();
    if (load_errors > 0) {
      std::cerr << "avplunit: " << load_errors << " error(s) while loading\n";
      return 1;
    }
    return passed ? 0 : 1;
  } catch (const PlError& e) {
    std::cerr << "avplunit: Prolog error: " << e.what() << '\n';
  } catch (const PlException& e) {
    std::cerr << "avplunit: Prolog exception: " << e.what() << '\n';
  }
  return 2;
}
