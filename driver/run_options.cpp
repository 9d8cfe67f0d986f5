/*
 * Turns the arguments into run settings in one left-to-right pass over name and value pairs, and
 * builds the usage text for when that pass meets an unknown name.
 */
#include "driver/run_options.h"

#include "platform/conversions.h"

bool ParseCommandLine(int argc, const char* const* argv, TRunOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const bool known = name == "-input" || name == "-output" || name == "-prolog" ||
                       name == "-update_sources" || name == "-built_in" || name == "-length";
    if (!known) return false;
    if (i + 1 >= argc) return true;
    const std::string value = argv[++i];
    if (name == "-input") {
      options.InputPath = value;
    } else if (name == "-output") {
      options.OutputPath = value;
    } else if (name == "-prolog") {
      // Repeated -prolog options accumulate, while for the other options the last value wins.
      options.RuleFiles.push_back(value);
    } else if (name == "-update_sources") {
      options.UpdateDirectory = value;
    } else if (name == "-built_in") {
      options.BuiltInIndex = Atol(value);
    } else {
      // Only -length is left here; a name added to the check above without its own branch would
      // overwrite LengthLimit.
      options.LengthLimit = Atol(value);
    }
  }
  return true;
}

std::string UsageText(const std::string& program_name) {
  return "Usage: " + program_name +
         " [-input input.xml] [-output output.xml]\n"
         "\n"
         "Available options:\n"
         "-prolog file                consult prolog source\n"
         "-update_sources directory\n"
         "-built_in number            use built in prolog source\n"
         "-length duration\n";
}
