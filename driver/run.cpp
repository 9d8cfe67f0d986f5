#include "driver/run.h"

#include <exception>
#include <string>

#include "events/error.h"
#include "impexp/impexp.h"
#include "prolog/fact_export.h"
#include "prolog/prolog_bridge.h"
#include "prolog/prolog_sources.h"
#include "prolog/step_loop.h"

std::string OneLine(const std::string& message) {
  std::string line;
  line.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c != '\n' && c != '\r') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
    while (i + 1 < message.size() && (message[i + 1] == ' ' || message[i + 1] == '\t')) ++i;
    if (i + 1 < message.size()) line += ' ';
  }
  return line;
}

int ReportFailure(std::ostream& err) {
  // The order matters: the kinds are tested from the most specific program
  // error to anything at all.
  try {
    throw;
  } catch (const TError& e) {
    err << "Error: " << OneLine(e.what()) << '\n';
  } catch (const PlError& e) {
    err << "Prolog error: " << OneLine(e.what()) << '\n';
  } catch (const PlException& e) {
    err << "Prolog exception: " << OneLine(e.what()) << '\n';
  } catch (...) {
    err << "Unknown Error\n";
  }
  err.flush();
  return kExitFailure;
}

void LoadRules(TPrologBridge& bridge, int32_t builtin_index,
               const std::vector<std::string>& rule_files) {
  // No text at the index (none below 0) means no built-in rules. The term
  // references of all clauses go with one frame, those of all consults with
  // another.
  if (const char* text = TPrologSources().Get(builtin_index)) {
    TPrologBridge::TFrame frame;
    // The built-in rules are asserted with their arithmetic compiled into the
    // clauses (the engine's optimise flag): a quarter less time on an hour's
    // meeting, same answers. Rule files are consulted with the engine's
    // defaults, so a user's assertion/1 and debug/3 keep working.
    bridge.CallText("set_prolog_flag(optimise, true)");
    for (const std::string& clause : SplitClauses(text)) bridge.AssertText(clause);
    bridge.CallText("set_prolog_flag(optimise, false)");
  }
  if (!rule_files.empty()) {
    TPrologBridge::TFrame frame;
    for (const std::string& file : rule_files) bridge.ConsultFile(file);
  }
}

int RunPhases(const TRunOptions& options, std::ostream& err) {
  // Outside the handler, so that what the rule base printed is written out
  // before the error line: a failed run ends without the engine's clean-up.
  TPrologBridge bridge;
  try {
    bridge.Start();
    LoadRules(bridge, options.BuiltInIndex, options.RuleFiles);
    TImpExp input;
    if (options.InputPath) {
      input.Load(*options.InputPath, /*skipSources=*/false, /*addSourceOffset=*/false,
                 /*forcedCamera=*/-1);
      ExportFacts(bridge, input, options.LengthLimit);
    }
    // The output starts from the input's sources only; all else is its own.
    TImpExp output;
    output.Sources = input.Sources;
    RunStepLoop(bridge, output);
    if (options.OutputPath) output.Save(*options.OutputPath);
    bridge.ShutDown();
  } catch (...) {
    bridge.FlushOutput();
    return ReportFailure(err);
  }
  return kExitSuccess;
}

int RunProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  TRunOptions options;
  if (!ParseCommandLine(argc, argv, options)) {
    out << UsageText(argc > 0 ? argv[0] : "");
    out.flush();
    return kExitFailure;
  }
  return RunPhases(options, err);
}
