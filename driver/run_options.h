#pragma once
// TRunOptions: the settings of one run, filled from the command line and
// read-only afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TRunOptions {
  std::optional<std::string> InputPath;        // -input: loaded before fact export
  std::optional<std::string> OutputPath;       // -output: saved after the step loop
  std::vector<std::string> RuleFiles;          // -prolog: consulted in this order
  std::optional<std::string> UpdateDirectory;  // -update_sources: kept, unused
  int32_t BuiltInIndex = -1;                   // -built_in: below 0 means none
  int32_t LengthLimit = 0;                     // -length: milliseconds, 0 no bound
};

/// Parses argv[1..argc-1] into options. False when an argument is not one of
/// the six option names: the caller then prints the usage text and stops.
/// Each option takes the next argument as its value, whatever it looks like;
/// an option with no argument after it ends parsing without effect.
bool ParseCommandLine(int argc, const char* const* argv, TRunOptions& options);

/// The seven-line usage text, naming the program as it was invoked.
std::string UsageText(const std::string& program_name);
