#pragma once
// The run driver: one pass through the phases of a run, inside the one
// failure handler that turns whatever ends a run into one line on the
// standard error stream.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "driver/run_options.h"

class TPrologBridge;

/// Exit statuses of the program; -1 reaches the host as 255.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = -1;

/// Parses the command line and runs: usage text on out and kExitFailure for
/// an unrecognised argument (nothing else happens), else RunPhases.
int RunProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

/// Runs the phases with the given options: start the engine, load the rule
/// base, load and export the input, set up and step, save, shut down. Any
/// failure writes one line to err and gives kExitFailure; nothing is saved
/// then and the engine is left as it is.
int RunPhases(const TRunOptions& options, std::ostream& err);

/// Loads the rule base: the built-in text at builtin_index cut into clauses
/// and asserted one by one (none for an index without a text), then each
/// rule file consulted in order. Engine failures propagate.
void LoadRules(TPrologBridge& bridge, int32_t builtin_index,
               const std::vector<std::string>& rule_files);

/// Call inside a catch block only: writes the one failure line of the
/// exception being handled to err ("Error: ", "Prolog error: ",
/// "Prolog exception: " or "Unknown Error") and returns kExitFailure.
int ReportFailure(std::ostream& err);

/// A message as one line: each line break, with the indentation after it,
/// becomes one blank; a trailing line break is dropped.
std::string OneLine(const std::string& message);
