/*
 * Runs argument lists through ParseCommandLine and compares the option fields it fills in. Parse
 * builds the argument vector and returns the verdict together with the options, so each test
 * states only its arguments and the expected fields. A table covers repeats, number reading,
 * missing values and rejected arguments; the usage text is compared as one string.
 */
#include "driver/run_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct TParsed {
  bool ok;
  TRunOptions options;
};

// Puts a program name in front, because the parser starts reading at the second entry. The list is
// taken by value, so the insertion leaves the caller's list, such as a table row, unchanged.
TParsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "avdirector");
  std::vector<const char*> argv;
  // The pointers refer into args, so this loop has to come after the insertion, which may move the
  // strings.
  for (const std::string& a : args) argv.push_back(a.c_str());
  TParsed parsed;
  parsed.ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options);
  return parsed;
}

}  // namespace

TEST(RunOptions, Defaults) {
  TParsed p = Parse({});
  ASSERT_TRUE(p.ok);
  EXPECT_FALSE(p.options.InputPath);
  EXPECT_FALSE(p.options.OutputPath);
  EXPECT_TRUE(p.options.RuleFiles.empty());
  EXPECT_FALSE(p.options.UpdateDirectory);
  // -1 stands for no built-in source, since 0 is an index that can be given.
  EXPECT_EQ(-1, p.options.BuiltInIndex);
  EXPECT_EQ(0, p.options.LengthLimit);
}

TEST(RunOptions, CommandLineTable) {
  using Strings = std::vector<std::string>;
  static const struct {
    Strings args;
    bool ok;
    const char* input;   // nullptr: none
    const char* output;  // nullptr: none
    Strings rules;
    // Digits are read up to the first character that does not fit: "  -3x" gives -3. Text without
    // digits, such as "abc", gives 0 and not the -1 of an absent option.
    int32_t built_in;
    int32_t length;
  } kCases[] = {
      {{"-input", "a.xml", "-input", "b.xml"}, true, "b.xml", nullptr, {}, -1, 0},
      {{"-prolog", "a.pl", "-prolog", "b.pl"}, true, nullptr, nullptr, {"a.pl", "b.pl"}, -1, 0},
      {{"-output", "o.xml", "-output", "p.xml"}, true, nullptr, "p.xml", {}, -1, 0},
      {{"-built_in", "0"}, true, nullptr, nullptr, {}, 0, 0},
      {{"-built_in", "abc"}, true, nullptr, nullptr, {}, 0, 0},
      {{"-built_in", "  -3x"}, true, nullptr, nullptr, {}, -3, 0},
      {{"-built_in", "+7"}, true, nullptr, nullptr, {}, 7, 0},
      {{"-built_in", "1", "-built_in", "0"}, true, nullptr, nullptr, {}, 0, 0},
      {{"-length", "1000"}, true, nullptr, nullptr, {}, -1, 1000},
      {{"-length", "12.5s"}, true, nullptr, nullptr, {}, -1, 12},
      {{"-length", ""}, true, nullptr, nullptr, {}, -1, 0},
      // Past 32 bits a value stands at the range's end: 2^32 + 40 is no
      // limit of 40 ms, 2^32 no built-in index 0.
      {{"-length", "4294967336"}, true, nullptr, nullptr, {}, -1, INT32_MAX},
      {{"-length", "-4294967336"}, true, nullptr, nullptr, {}, -1, INT32_MIN},
      {{"-built_in", "4294967296"}, true, nullptr, nullptr, {}, INT32_MAX, 0},
      // A value may itself look like an option.
      {{"-input", "-output"}, true, "-output", nullptr, {}, -1, 0},
      {{"-prolog", "-x", "-input", "-prolog"}, true, "-prolog", nullptr, {"-x"}, -1, 0},
      // An option with no value ends parsing and has no effect.
      {{"-input", "a.xml", "-output"}, true, "a.xml", nullptr, {}, -1, 0},
      {{"-built_in"}, true, nullptr, nullptr, {}, -1, 0},
      {{"-prolog", "a.pl", "-prolog"}, true, nullptr, nullptr, {"a.pl"}, -1, 0},
      // Anything not one of the six names, wherever it stands.
      {{"-x"}, false, nullptr, nullptr, {}, -1, 0},
      {{"-input", "a.xml", "-x"}, false, "a.xml", nullptr, {}, -1, 0},
      {{"input.xml"}, false, nullptr, nullptr, {}, -1, 0},
      {{"-Input", "a.xml"}, false, nullptr, nullptr, {}, -1, 0},
      {{"--input", "a.xml"}, false, nullptr, nullptr, {}, -1, 0},
      {{"-inp", "a.xml"}, false, nullptr, nullptr, {}, -1, 0},
      {{"-input=a.xml"}, false, nullptr, nullptr, {}, -1, 0},
      {{""}, false, nullptr, nullptr, {}, -1, 0},
  };
  for (const auto& c : kCases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    TParsed p = Parse(c.args);
    EXPECT_EQ(c.ok, p.ok);
    // For a rejected line only the verdict counts; the other columns of those rows, such as
    // "a.xml" before "-x", are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(c.input != nullptr, p.options.InputPath.has_value());
    // EXPECT_EQ above does not stop the test on a mismatch, so both sides are tested again before
    // the path is dereferenced.
    if (c.input && p.options.InputPath) {
      EXPECT_EQ(c.input, *p.options.InputPath);
    }
    EXPECT_EQ(c.output != nullptr, p.options.OutputPath.has_value());
    if (c.output && p.options.OutputPath) {
      EXPECT_EQ(c.output, *p.options.OutputPath);
    }
    EXPECT_EQ(c.rules, p.options.RuleFiles);
    EXPECT_EQ(c.built_in, p.options.BuiltInIndex);
    EXPECT_EQ(c.length, p.options.LengthLimit);
  }
}

TEST(RunOptions, UpdateSourcesIsKept) {
  // The second directory replaces the first; of the options, -prolog is the one that collects its
  // values.
  TParsed p = Parse({"-update_sources", "C:\\media", "-update_sources", "/srv/media"});
  ASSERT_TRUE(p.ok);
  ASSERT_TRUE(p.options.UpdateDirectory);
  EXPECT_EQ("/srv/media", *p.options.UpdateDirectory);
}

TEST(RunOptions, UsageTextByteForByte) {
  EXPECT_EQ(
      "Usage: ./bin/avdirector [-input input.xml] [-output output.xml]\n"
      "\n"
      "Available options:\n"
      "-prolog file                consult prolog source\n"
      "-update_sources directory\n"
      "-built_in number            use built in prolog source\n"
      "-length duration\n",
      UsageText("./bin/avdirector"));
}
