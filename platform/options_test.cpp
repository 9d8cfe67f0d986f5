/*
 * Checks the option parser from the outside: arguments go in as a command line, and the results
 * are read from the bound variables, the positional words, the sentence of a TError or the usage
 * text. TTable binds its own fields to a set of options, and parsing writes into those fields, so
 * a case that needs the starting values builds a fresh table. Error sentences and full usage texts
 * are compared letter by letter, so a change of wording or spacing in the parser shows up here.
 */
#include "platform/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace {

// A table like avhub's: a text, a number with a note, a flag.
struct TTable {
  std::string listen = "127.0.0.1:4000";
  std::string db;
  long connections = 512;
  long idle = 300;
  bool verbose = false;
  TOptions options{"tool", "FILE..."};
  // Each field's value at this point becomes the default in the usage text. The options go on
  // writing into the fields after the constructor returns, so the fields must live as long as
  // options is used.
  TTable() {
    options.Text("--listen", "ADDR:PORT", "where to serve", listen);
    // db starts empty; the last argument is what the usage shows as its default.
    options.Text("--db", "FILE", "the database", db, "in memory");
    options.Number("--max-connections", "N", "connections at once", connections, 1, 1000000);
    options.Number("--idle-timeout", "SECONDS", "close a silent one", idle, 0, 86400, "0: never");
    options.Flag("--verbose", "say more", verbose);
  }
  // Puts the program name in front, as in a real argv. Without positional, a bare word is refused
  // as an unknown option. args is a copy, so the constant lists of the error cases stay as they
  // are.
  bool Parse(std::vector<const char*> args, std::vector<std::string>* positional = nullptr) {
    args.insert(args.begin(), "tool");
    return options.Parse(static_cast<int>(args.size()), args.data(), positional);
  }
};

TEST(Options, ParsesEachFormOfValue) {
  TTable t;
  std::vector<std::string> files;
  EXPECT_TRUE(t.Parse({"--listen", "0.0.0.0:5000", "--db=hub.db", "a.wav", "--max-connections", "7",
                       "--verbose", "--", "--idle-timeout", "b.wav"},
                      &files));
  EXPECT_EQ("0.0.0.0:5000", t.listen);
  EXPECT_EQ("hub.db", t.db);
  EXPECT_EQ(7, t.connections);
  // --idle-timeout stands after the bare --, so it counted as a positional word and the default
  // stayed.
  EXPECT_EQ(300, t.idle);
  EXPECT_TRUE(t.verbose);
  EXPECT_EQ((std::vector<std::string>{"a.wav", "--idle-timeout", "b.wav"}), files);
}

TEST(Options, HelpAsksForTheUsage) {
  for (const char* help : {"--help", "-h"}) {
    TTable t;
    // --unknown would throw if it were reached, so a plain false shows that parsing stops at the
    // help option.
    EXPECT_FALSE(t.Parse({"--verbose", help, "--unknown"})) << help;
  }
}

TEST(Options, RefusesBadArgumentsWithOneSentence) {
  // positional tells whether the call accepts bare words. -1 is taken as the option's value
  // although it starts with a dash, the long row of nines is past a 64-bit integer and must get
  // the range sentence rather than wrap, and an empty value leaves the sentence ending in a space.
  static const struct {
    std::vector<const char*> args;
    bool positional;
    const char* error;
  } kCases[] = {
      {{"--port", "1"}, false, "unknown option --port (tool --help lists them)"},
      {{"file.wav"}, false, "unknown option file.wav (tool --help lists them)"},
      {{"--db"}, false, "--db needs a value"},
      {{"--verbose=yes"}, false, "--verbose takes no value"},
      {{"--max-connections", "x"},
       false,
       "--max-connections wants a whole number from 1 to 1000000, not x"},
      {{"--max-connections", "0"},
       false,
       "--max-connections wants a whole number from 1 to 1000000, not 0"},
      {{"--idle-timeout=86401"},
       false,
       "--idle-timeout wants a whole number from 0 to 86400, not 86401"},
      {{"--idle-timeout", "-1"},
       false,
       "--idle-timeout wants a whole number from 0 to 86400, not -1"},
      {{"--idle-timeout", "99999999999999999999999"},
       false,
       "--idle-timeout wants a whole number from 0 to 86400, not 99999999999999999999999"},
      {{"--idle-timeout", ""}, false, "--idle-timeout wants a whole number from 0 to 86400, not "},
      {{"a.wav", "--nope"}, true, "unknown option --nope (tool --help lists them)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    TTable t;
    std::vector<std::string> files;
    try {
      t.Parse(c.args, c.positional ? &files : nullptr);
      // This records a failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(c.error, e.what());
    }
  }
}

TEST(Options, HandsPositionalArgumentsOverInTheirPlace) {
  // What a positional argument means may hang on the options before it.
  TTable t;
  std::vector<std::string> seen;
  // The temporary vector lives until the whole statement ends, so its pointers hold through the
  // call; 5 must match its length. The callback runs while parsing goes on: at a, db is still
  // empty, at b it is already x.db.
  EXPECT_TRUE(t.options.Parse(5, std::vector<const char*>{"tool", "a", "--db", "x.db", "b"}.data(),
                              [&](const std::string& arg) { seen.push_back(arg + "@" + t.db); }));
  EXPECT_EQ((std::vector<std::string>{"a@", "b@x.db"}), seen);
}

TEST(Options, AToolMaySayItsOwnSentenceForAnUnknownOption) {
  TTable t;
  // The handler gets the name without its value, --frobnicate for --frobnicate=1, and what it
  // throws passes through Parse to the caller.
  t.options.SetUnknownOption([](const std::string& arg) { throw TError("no option " + arg); });
  try {
    t.Parse({"--frobnicate=1"});
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ("no option --frobnicate", e.what());
  }
}

TEST(Options, UsageShowsTheDefaultsTheParserStartsFrom) {
  TTable t;
  EXPECT_EQ(
      "usage: tool [--listen ADDR:PORT] [--db FILE] [--max-connections N]\n"
      "            [--idle-timeout SECONDS] [--verbose] FILE...\n"
      "  --listen ADDR:PORT      where to serve (default 127.0.0.1:4000)\n"
      "  --db FILE               the database (default in memory)\n"
      "  --max-connections N     connections at once (default 512)\n"
      "  --idle-timeout SECONDS  close a silent one (default 300; 0: never)\n"
      "  --verbose               say more\n",
      t.options.Usage());
  // Parsing changes the values, not the defaults the usage text shows.
  t.Parse({"--max-connections", "9"});
  EXPECT_NE(std::string::npos, t.options.Usage().find("(default 512)"));
}

TEST(Options, UsageWrapsLongHelpUnderItsColumn) {
  std::string value = "none";
  TOptions options("tool");
  options.SetWidth(80);
  // The option with its indent is 35 wide, past column 26, so its help starts two spaces later, at
  // 37. The words up to "go" fill the line to 78; "on" would make 81, over the width of 80, so it
  // opens the next line at the help column.
  options.SetHelpColumn(26);
  options.SetDescription("Does one thing.\n");
  options.Text("--a-rather-long-option-name", "VALUE",
               "a help text long enough that it has to go on over more than one line", value);
  // The default stays whole: it goes on the next line rather than break.
  EXPECT_EQ(
      "usage: tool [--a-rather-long-option-name VALUE]\n"
      "Does one thing.\n"
      "  --a-rather-long-option-name VALUE  a help text long enough that it has to go\n"
      "                          on over more than one line (default none)\n",
      options.Usage());
  options.SetSynopsis("usage: tool --a-rather-long-option-name VALUE\n");
  EXPECT_EQ(0u, options.Usage().find("usage: tool --a-rather-long-option-name VALUE\nDoes"));
  // A short option's help starts in the help column, a long one's two spaces after it.
  bool flag = false;
  options.Flag("--b", "short", flag);
  // --b with its indent is 5 wide, so 7 spaces fill it up to column 12.
  options.SetHelpColumn(12);
  EXPECT_NE(std::string::npos, options.Usage().find("\n  --b       short\n")) << options.Usage();
  EXPECT_NE(std::string::npos, options.Usage().find("VALUE  a help")) << options.Usage();
}

}  // namespace
