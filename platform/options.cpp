/*
 * Keeps one ordered table of options and runs both the parser and the usage text from it. The
 * binding calls turn a caller's variable into an entry whose setter writes through a reference,
 * and they take the default text from the variable at that moment, so starting values must be in
 * place before binding. Parsing walks the arguments from left to right and calls setters as it
 * goes: a repeated option keeps its last value, and an exception or a help request leaves earlier
 * options already set.
 */
#include "platform/options.h"

#include <cstdlib>
#include <utility>

#include "platform/error.h"

namespace {

// The synopsis wraps as the tools' usage texts always did; help texts may
// run wider (SetWidth).
constexpr std::size_t kSynopsisColumns = 80;

std::string Shown(const TOption& o) {
  return o.ValueName.empty() ? o.Name : o.Name + " " + o.ValueName;
}

// Runs of spaces yield no empty words; only the space separates, so a line break inside a text
// stays part of its word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Appends the words to out, which ends in the given column, breaking before a
// word that would pass width; a new line starts with indent spaces.
void AppendWrapped(const std::vector<std::string>& words, std::size_t indent, std::size_t column,
                   std::size_t width, std::string& out) {
  bool first = true;
  for (const std::string& word : words) {
    // The 1 is the joining space: at column 74 with width 80 a word of 5 still fits (74 + 1 + 5 =
    // 80), one of 6 moves down. The first word never breaks, even when it is too long.
    if (!first && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
}

}  // namespace

// A sign is refused along with other non-digits, while leading zeros pass: "007" gives 7.
long ParseOptionNumber(const std::string& name, const std::string& text, long min, long max) {
  const std::string range =
      name + " wants a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  // Digits only, and few enough of them that atol cannot overflow.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw TError(range + ", not " + text);
  const long n = std::atol(text.c_str());
  if (n < min || n > max) throw TError(range + ", not " + text);
  return n;
}

TOptions::TOptions(std::string program, std::string synopsis_tail)
    : program_(std::move(program)), synopsis_tail_(std::move(synopsis_tail)) {}

void TOptions::SetSynopsis(std::string text) { synopsis_ = std::move(text); }

void TOptions::SetDescription(std::string text) { description_ = std::move(text); }

void TOptions::SetWidth(std::size_t columns) { width_ = columns; }

void TOptions::SetHelpColumn(std::size_t column) { help_column_ = column; }

void TOptions::SetUnknownOption(std::function<void(const std::string&)> refuse) {
  refuse_unknown_ = std::move(refuse);
}

void TOptions::Add(TOption option) { options_.push_back(std::move(option)); }

void TOptions::Flag(const std::string& name, const std::string& help, bool& target) {
  Add({name, "", help, "", [&target](const std::string&) { target = true; }});
}

void TOptions::Text(const std::string& name, const std::string& value_name, const std::string& help,
                    std::string& target, const std::string& default_text) {
  Add({name, value_name, help, default_text.empty() ? target : default_text,
       [&target](const std::string& value) { target = value; }});
}

void TOptions::Number(const std::string& name, const std::string& value_name,
                      const std::string& help, long& target, long min, long max,
                      const std::string& note) {
  // With target at 5 and the note "0: never", the usage text shows "(default 5; 0: never)".
  Add({name, value_name, help, std::to_string(target) + (note.empty() ? "" : "; " + note),
       [&target, name, min, max](const std::string& value) {
         target = ParseOptionNumber(name, value, min, max);
       }});
}

// The pointer goes into options_, so a later Add may invalidate it. Of two entries with the same
// name, the first wins.
const TOption* TOptions::Find(const std::string& name) const {
  for (const TOption& o : options_)
    if (o.Name == name) return &o;
  return nullptr;
}

bool TOptions::Parse(int argc, const char* const* argv, std::vector<std::string>* positional) {
  // The empty function is spelled out to reach the other overload; a bare nullptr would choose
  // this one again and recurse without end.
  if (!positional) return Parse(argc, argv, std::function<void(const std::string&)>());
  return Parse(argc, argv, [positional](const std::string& arg) { positional->push_back(arg); });
}

bool TOptions::Parse(int argc, const char* const* argv,
                     const std::function<void(const std::string&)>& take) {
  const bool positional = static_cast<bool>(take);
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!options_ended && (arg == "--help" || arg == "-h")) return false;
    // A single-dash argument such as "-x" counts as positional here; without a taker it goes on to
    // the table lookup.
    if (positional && (options_ended || arg.compare(0, 2, "--") != 0)) {
      take(arg);
      continue;
    }
    if (positional && arg == "--" && !options_ended) {
      options_ended = true;
      continue;
    }
    // --name=value is --name value.
    std::string value;
    bool has_value = false;
    const std::size_t equals = arg.find('=');
    // Only the first "=" splits, so "--a=b=c" gives the value "b=c". "--a=" gives an empty value
    // and leaves the next argument alone.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      has_value = true;
    }
    const TOption* option = Find(arg);
    // Should the handler return instead of throwing, the next line still throws.
    if (!option && refuse_unknown_) refuse_unknown_(arg);
    if (!option) throw TError("unknown option " + arg + " (" + program_ + " --help lists them)");
    if (option->ValueName.empty()) {
      if (has_value) throw TError(arg + " takes no value");
    } else if (!has_value) {
      if (i + 1 >= argc) throw TError(arg + " needs a value");
      // The next argument is taken whatever it looks like, so "--help" after an option that wants
      // a value becomes that value.
      value = argv[++i];
    }
    option->Set(value);
  }
  return true;
}

std::string TOptions::Usage() const {
  std::string out = synopsis_;
  if (out.empty()) {
    const std::string head = "usage: " + program_ + " ";
    out = head;
    // An option stays whole on its line; the tail breaks between its words.
    std::vector<std::string> synopsis;
    for (const TOption& o : options_) synopsis.push_back("[" + Shown(o) + "]");
    for (const std::string& word : Words(synopsis_tail_)) synopsis.push_back(word);
    AppendWrapped(synopsis, head.size(), head.size(), kSynopsisColumns, out);
    out += "\n";
  }
  out += description_;
  for (const TOption& o : options_) {
    std::string line = "  " + Shown(o);
    // With the help column at 26, "  --db FILE" (11 characters) gets 15 spaces. An entry of 26 or
    // more gets two, and its wrapped lines return to column 26.
    line += line.size() < help_column_ ? std::string(help_column_ - line.size(), ' ')
                                       : std::string(2, ' ');
    // "(default X)" stays whole, on the last line.
    std::vector<std::string> help = Words(o.Help);
    if (!o.DefaultText.empty()) help.push_back("(default " + o.DefaultText + ")");
    AppendWrapped(help, help_column_, line.size(), width_, line);
    out += line + "\n";
  }
  return out;
}
