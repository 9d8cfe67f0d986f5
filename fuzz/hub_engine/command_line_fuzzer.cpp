// The command line parser on any argument vector (the input split at zero
// bytes). Checks beyond "no crash": an accepted line names only the six
// options, each value the argument after its option; -length and -built_in
// are their last values as the C library's strtoll reads them, held to the
// 32-bit range; the usage text names the program as given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "driver/run_options.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

// The value of the last given option name, as strtoll reads it (leading
// blanks, a sign, decimal digits; saturating), held to 32 bits; fallback when
// the option was not given with a value.
int32_t LastNumber(const std::vector<std::string>& args, const std::string& name,
                   int32_t fallback) {
  int32_t value = fallback;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] != name) continue;
    const long long read = std::strtoll(args[i + 1].c_str(), nullptr, 10);
    value = static_cast<int32_t>(std::clamp<long long>(read, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"avdirector"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  TRunOptions options;
  const bool ok = ParseCommandLine(static_cast<int>(args.size()), argv.data(), options);
  static const std::set<std::string> names = {"-input",          "-output",   "-prolog",
                                              "-update_sources", "-built_in", "-length"};
  if (ok) {
    size_t rule_files = 0;
    for (size_t i = 1; i < args.size(); i += 2) {
      Check(names.count(args[i]) == 1, "an unknown option was accepted");
      if (args[i] == "-prolog" && i + 1 < args.size()) ++rule_files;
    }
    Check(options.RuleFiles.size() == rule_files, "rule files lost or invented");
    Check(options.LengthLimit == LastNumber(args, "-length", 0), "-length misread");
    Check(options.BuiltInIndex == LastNumber(args, "-built_in", -1), "-built_in misread");
    if (options.InputPath) {
      bool given = false;
      for (size_t i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == "-input" && args[i + 1] == *options.InputPath) given = true;
      Check(given, "an input path that was not given");
    }
  }
  const std::string usage = UsageText(args.back());
  Check(usage.find(args.back()) != std::string::npos, "usage without the program name");
  return 0;
}
