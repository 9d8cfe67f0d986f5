#pragma once
// TOptions: the command line of a tool (avhub, avhubcopy, avfacts, avalign,
// avlisten) as one table. Each option is named once with its value's name, its
// help text, its default and the setter the parser calls, so the usage text
// prints the very default the parser starts from. The batch program keeps its
// own command line (driver/run_options.h).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

/// One option: "--db" FILE, its help, the default shown in the usage text
/// ("" shows none) and the setter that takes the value (a flag's setter gets
/// ""). A setter throws TError with one sentence when the value is bad.
struct TOption {
  std::string Name;
  std::string ValueName;  // "" for a flag, which takes no value
  std::string Help;
  std::string DefaultText;
  std::function<void(const std::string&)> Set;
};

/// The option table of one program. Parse fills the bound variables; Usage
/// prints the synopsis and one line per option. The table holds references to
/// the variables it binds: they must outlive it.
class TOptions {
 public:
  /// synopsis_tail follows the options in the synopsis ("PERSON=FILE ...").
  explicit TOptions(std::string program, std::string synopsis_tail = "");

  /// The synopsis lines in full ("usage: ...\n"), for a command line whose
  /// form the generated one cannot show (required or repeated options).
  void SetSynopsis(std::string text);
  /// Lines printed between the synopsis and the options.
  void SetDescription(std::string text);
  /// Help lines wrap before this column (default 100).
  void SetWidth(std::size_t columns);
  /// Help texts start in this column (default 26).
  void SetHelpColumn(std::size_t column);
  /// Called with an unknown "--" option in place of the table's own sentence;
  /// it throws the tool's own.
  void SetUnknownOption(std::function<void(const std::string&)> refuse);

  /// The general form; the others below build one.
  void Add(TOption option);
  /// Sets *target to true when given.
  void Flag(const std::string& name, const std::string& help, bool& target);
  /// A text value; the default shown is the value target holds now, or
  /// default_text when that is given (for an empty target: "in memory").
  void Text(const std::string& name, const std::string& value_name, const std::string& help,
            std::string& target, const std::string& default_text = "");
  /// A whole number from min to max; the default shown is target's value
  /// now, followed by note ("0: never") when there is one.
  void Number(const std::string& name, const std::string& value_name, const std::string& help,
              long& target, long min, long max, const std::string& note = "");

  /// Parses argv[1..argc-1]; "--name=value" is "--name value". With
  /// positional, an argument that does not begin with "--", and every one
  /// after "--", goes there; without it, each is unknown. Returns false when
  /// --help or -h asked for the usage text (the caller prints it). Throws
  /// TError with one sentence: an unknown option, a missing value, a bad value.
  bool Parse(int argc, const char* const* argv, std::vector<std::string>* positional = nullptr);
  /// As above, with each positional argument handed to take in its place on
  /// the line, after the options before it are set.
  bool Parse(int argc, const char* const* argv,
             const std::function<void(const std::string&)>& take);

  /// "usage: PROGRAM [--name VALUE]... TAIL" wrapped at 80 columns (or the
  /// synopsis set), the description, then one line per option with its help
  /// and "(default X)", wrapped at the width.
  std::string Usage() const;

  const std::string& Program() const { return program_; }

 private:
  const TOption* Find(const std::string& name) const;

  std::string program_;
  std::string synopsis_tail_;
  std::string synopsis_;
  std::string description_;
  std::size_t width_ = 100;
  std::size_t help_column_ = 26;
  std::function<void(const std::string&)> refuse_unknown_;
  std::vector<TOption> options_;
};

/// Reads a whole number from min to max for option name; throws TError
/// ("--port wants a whole number from 1 to 65535, not x") otherwise.
long ParseOptionNumber(const std::string& name, const std::string& text, long min, long max);
