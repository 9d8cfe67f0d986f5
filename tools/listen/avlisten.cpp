// avlisten: who speaks when, from one microphone per person. Writes the
// timeline as RTTM (the persons' names as speakers) and, if asked, as an
// AVEvents document of Start and Stop speaking events that the meeting
// builder takes as it is. docs/listen.md tells what decides what.
//
//   avlisten [options] PERSON=FILE ...                 one file per person
//   avlisten [options] --input FILE PERSON=CHANNEL ... channels of one file
//
// A failure is one line "avlisten: <sentence>" on standard error and status 1,
// with nothing written.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "listen/listener.h"
#include "listen/mic_alignment.h"
#include "listen/rttm_writer.h"
#include "platform/error.h"
#include "platform/options.h"
#include "platform/save_target.h"

namespace {

// Not derived from std::exception, so main needs a handler of its own for it. It may be thrown
// from an option's setter in the middle of Parse as well as from the checks that follow.
struct TUsageError {
  std::string Sentence;
};

// Being noreturn, it lets a caller go on after the test as if the value were good, without a
// return of its own.
[[noreturn]] void Refuse(const std::string& sentence) { throw TUsageError{sentence}; }

// Filled while the command line is read, then completed and checked by CheckOptions. The initial
// values double as the defaults the usage text shows, so changing one here changes the help too.
struct TListenOptions {
  // The order counts: the first entry's file defines the time line on which the others are placed.
  std::vector<listen::TListenInput> Inputs;
  listen::TActivityParams Params;
  std::string FileId = "meeting";
  // Empty means not asked for, until CheckOptions decides whether standard output takes its place.
  std::string RttmPath;  // "-" for standard output
  std::string EventsPath;
  std::string ReportPath;
  listen::TAlignParams Align;
  std::map<std::string, double> Offsets;  // person -> seconds, by hand
  bool NoAlign = false;
  bool Progress = false;
};

// Reads the whole text as one number within low and high, both included. The message prints the
// limits as integers, so a fractional limit would be shown cut.
double Number(const std::string& option, const std::string& text, double low, double high,
              const char* unit) {
  char* end = nullptr;
  // strtod sets errno on overflow but does not clear it, so an older error would otherwise refuse
  // a good number.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The empty text needs its own test, because strtod then stops at the terminator as it does
  // after a complete number. The range is written as a negated "inside" so that a NaN, which fails
  // every comparison, is refused too.
  if (text.empty() || *end != '\0' || errno != 0 || !(v >= low && v <= high))
    Refuse(option + " takes a number of " + unit + " from " + std::to_string(int(low)) + " to " +
           std::to_string(int(high)) + ", not '" + text + "'");
  return v;
}

// The form of the number does not matter, only its value: 1e3 is taken as 1000, while 2.5 is
// refused because it differs from int(2.5), which is 2. Number has checked the range first, so the
// conversion to int cannot overflow.
int Milliseconds(const std::string& option, const std::string& text, int high) {
  const double v = Number(option, text, 0, high, "ms");
  if (v != int(v)) Refuse(option + " takes a whole number of ms, not '" + text + "'");
  return int(v);
}

// Tells a channel number from a file name. An empty text or one with a sign is not a channel
// number.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A number as the usage text shows it: 0.1, 3000.
std::string Shown(double value) {
  char text[32];
  // With %g trailing zeros go and six significant digits stay, so a value of a million or more
  // would appear with an exponent.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The command line's table; its setters fill o. Each default shown is the
// value o holds before parsing.
void AddOptions(TOptions& table, TListenOptions& o, std::string& input) {
  // The setters keep references into o and to input, so both must live until Parse has returned.
  auto& p = o.Params;
  table.SetSynopsis(
      "usage: avlisten [options] PERSON=FILE ...\n"
      "       avlisten [options] --input FILE PERSON=CHANNEL ...\n");
  table.SetDescription(
      "Finds who speaks when from one microphone per person and writes RTTM\n"
      "(the persons' names as speakers) to standard output.\n"
      "\n"
      "  PERSON=FILE          the microphone of PERSON: any file with sound that\n"
      "                       FFmpeg decodes (all its channels mixed)\n");
  table.SetWidth(77);
  table.SetHelpColumn(23);
  table.SetUnknownOption(
      [](const std::string& arg) { Refuse("no option " + arg + " (avlisten --help tells them)"); });
  // A file option's value: not empty.
  auto file = [](std::string& target, const char* name) {
    // The returned setter is called long after this helper has ended. That works because target
    // refers to a variable of the caller and name points to a string literal.
    return [&target, name](const std::string& v) {
      if (v.empty()) Refuse(std::string(name) + " needs a file");
      target = v;
    };
  };
  auto number = [](double& target, const char* name, double low, double high, const char* unit) {
    return [&target, name, low, high, unit](const std::string& v) {
      target = Number(name, v, low, high, unit);
    };
  };
  // Milliseconds from low (a sentence of its own) to high.
  auto ms = [](int& target, const char* name, int low, int high) {
    // Milliseconds checks from 0 to high and the test below adds the lower limit: 5 for
    // --bleed-decay-ms passes the first and is refused by the second, which asks for 10. The
    // target is already overwritten by then, which does not matter since a refusal ends the run.
    return [&target, name, low, high](const std::string& v) {
      target = Milliseconds(name, v, high);
      if (target < low)
        Refuse(std::string(name) + " takes at least " + std::to_string(low) + " ms");
    };
  };
  // The position on the command line matters: TakeMicrophone uses the value input has when it
  // meets a person, so a second --input serves the persons after it.
  table.Add({"--input", "FILE",
             "a file whose channels are the microphones; after it, PERSON=CHANNEL takes channel "
             "CHANNEL (1 is the first)",
             "", file(input, "--input")});
  table.Add({"--rttm", "FILE", "write the RTTM to FILE instead of standard output", "",
             file(o.RttmPath, "--rttm")});
  table.Add({"--events", "FILE",
             "write the Start/Stop speaking events as an AVEvents document (no RTTM on "
             "standard output then, unless --rttm - asks for it)",
             "", [&o](const std::string& v) {
               if (v.empty()) Refuse("--events needs a file");
               // Comparing at most the first five characters also works for a shorter path, which
               // then simply differs.
               if (v.compare(0, 5, "*HUB*") == 0)
                 Refuse("--events writes a file; avhubcopy copies it to the Hub");
               o.EventsPath = v;
             }});
  // The id goes into the RTTM text, whose fields are separated by spaces, so a space within it
  // would shift the fields after it.
  table.Add({"--name", "ID", "the RTTM file id", o.FileId, [&o](const std::string& v) {
               if (!listen::IsPlainName(v))
                 Refuse("--name takes letters, digits, '_', '-' and '.', not '" + v + "'");
               o.FileId = v;
             }});
  table.Add({"--start-db", "DB",
             "a turn starts where the microphone's bands over the speech range stand this far "
             "above their noise floor",
             Shown(p.StartDb), number(p.StartDb, "--start-db", 0, 60, "dB")});
  table.Add({"--keep-db", "DB", "and goes on while this far above it", Shown(p.KeepDb),
             number(p.KeepDb, "--keep-db", 0, 60, "dB")});
  // The limits reach below zero, so a turn can be allowed to start under the level the bleed
  // explains.
  table.Add({"--margin-db", "DB",
             "a turn starts where the level stands this far above the bleed the other "
             "microphones explain",
             Shown(p.MarginDb), number(p.MarginDb, "--margin-db", -20, 40, "dB")});
  table.Add({"--keep-margin-db", "DB", "and goes on while this far above it", Shown(p.KeepMarginDb),
             number(p.KeepMarginDb, "--keep-margin-db", -20, 40, "dB")});
  table.Add({"--floor-window-ms", "MS", "the noise floor is the quietest of this window",
             Shown(p.FloorWindowMs), ms(p.FloorWindowMs, "--floor-window-ms", 100, 60000)});
  table.Add({"--onset-ms", "MS", "loud voice frames in a row that start a turn", Shown(p.OnsetMs),
             ms(p.OnsetMs, "--onset-ms", 0, 10000)});
  table.Add({"--hangover-ms", "MS", "quiet that ends a turn", Shown(p.HangoverMs),
             ms(p.HangoverMs, "--hangover-ms", 0, 10000)});
  table.Add({"--min-speech-ms", "MS", "shorter turns are dropped", Shown(p.MinSpeechMs),
             ms(p.MinSpeechMs, "--min-speech-ms", 0, 60000)});
  table.Add({"--min-gap-ms", "MS", "shorter gaps within a person's speech are bridged",
             Shown(p.MinGapMs), ms(p.MinGapMs, "--min-gap-ms", 0, 60000)});
  table.Add({"--min-voiced-share", "S",
             "a turn keeps at least this share of voiced frames (aubio's pitch detector; a "
             "cough or paper has none)",
             Shown(p.MinVoicedShare) + "; 0 turns the test off",
             number(p.MinVoicedShare, "--min-voiced-share", 0, 1, "frames' share")});
  table.Add({"--bleed-decay-ms", "MS",
             "the room's reverberation: the bleed another microphone explains falls 60 dB over "
             "this time",
             Shown(p.BleedDecayMs), ms(p.BleedDecayMs, "--bleed-decay-ms", 10, 5000)});
  table.Add({"--tail-db", "DB",
             "a turn does not end on its own room's tail: frames this far under the last " +
                 std::to_string(p.TailPeakMs) + " ms' peak that fall as a room decays",
             Shown(p.TailDb) + "; 0 turns the test off",
             number(p.TailDb, "--tail-db", 0, 60, "dB")});
  table.Add({"--max-offset", "SECONDS",
             "how far apart the microphones' files may start; each file is placed on the first "
             "one's time line, its offset and clock drift found by cross-correlating their sound",
             Shown(o.Align.MaxOffsetMs / 1000), [&o](const std::string& v) {
               // Given in seconds and kept in milliseconds. The range check lets 0 through, so the
               // next line refuses what is under one millisecond: 0.0005 becomes 0.5 and fails.
               o.Align.MaxOffsetMs = 1000 * Number("--max-offset", v, 0, 600, "seconds");
               if (o.Align.MaxOffsetMs < 1) Refuse("--max-offset takes at least 0.001 seconds");
             }});
  table.Add({"--offset", "PERSON=SECONDS",
             "PERSON's file starts SECONDS after the first microphone's (earlier: negative), "
             "drift 0, no search",
             "", [&o](const std::string& v) {
               // The first equals sign splits, as a person's name cannot contain one. Whether the
               // person exists is left to CheckOptions, because the microphone may be named later
               // on the line.
               const std::size_t eq = v.find('=');
               if (eq == std::string::npos)
                 Refuse("--offset takes PERSON=SECONDS, not '" + v + "'");
               const std::string person = v.substr(0, eq);
               // The limits are one day either way, in seconds.
               const double seconds =
                   Number("--offset", v.substr(eq + 1), -86400, 86400, "seconds");
               // emplace leaves an existing entry alone and reports it, so a repeated person is
               // refused and the first value is not silently replaced.
               if (!o.Offsets.emplace(person, seconds).second)
                 Refuse("--offset names " + person + " twice");
             }});
  table.Flag("--no-align", "take the files as they are, all starting together", o.NoAlign);
  table.Add({"--report", "FILE", "write each microphone's offset and drift as JSON", "",
             file(o.ReportPath, "--report")});
  // The setter only forces progress on; Run also turns it on when standard error is a terminal.
  table.Add({"--progress", "", "progress on standard error", "when it is a terminal",
             [&o](const std::string&) { o.Progress = true; }});
  // The setter has nothing to do: Run prints the usage text when Parse returns false.
  table.Add({"--help", "", "this text", "", [](const std::string&) {}});
}

// PERSON=FILE, or PERSON=CHANNEL of the file --input named last.
void TakeMicrophone(const std::string& arg, const std::string& input, std::set<std::string>& names,
                    TListenOptions& o) {
  if (arg.compare(0, 1, "-") == 0) Refuse("no option " + arg + " (avlisten --help tells them)");
  // Only the first equals sign separates, so a file name may contain more: ann=a=b.wav gives the
  // person ann and the file a=b.wav.
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos)
    Refuse("'" + arg + "' is not PERSON=FILE (avlisten --help tells the form)");
  const std::string name = arg.substr(0, eq), what = arg.substr(eq + 1);
  if (!listen::IsPlainName(name))
    Refuse("a person's name takes letters, digits, '_', '-' and '.', not '" + name + "'");
  // The set spans the whole command line, so a name is refused twice even when the files differ.
  // Offsets are looked up by this name and need it to be unique.
  if (!names.insert(name).second) Refuse("person " + name + " is named twice");
  if (what.empty()) Refuse("person " + name + " has no file");
  // Channel -1 stands for the whole file with its channels mixed, and it stays unless a channel is
  // chosen below.
  listen::TListenInput in{name, {what, -1}};
  // Digits mean a channel only once --input has named a file. Before that, ann=3 names a file
  // called 3; after it, such a file can still be given as ann=./3.
  if (!input.empty() && AllDigits(what)) {
    // More than six digits are turned into 0 and so refused below, which keeps atol and the later
    // conversion to int within range.
    const long channel = what.size() > 6 ? 0 : std::atol(what.c_str());
    if (channel < 1)
      Refuse("person " + name + ": channel " + what + " is out of range (1 is the first)");
    // Users count channels from 1 and the reader from 0, so PERSON=1 is stored as channel 0.
    in.What = {input, int(channel - 1)};
  }
  o.Inputs.push_back(in);
}

// The options as a whole, once the line is read.
void CheckOptions(TListenOptions& o, const std::set<std::string>& names) {
  if (o.Inputs.empty()) Refuse("no PERSON=FILE given (avlisten --help tells the form)");
  // RTTM goes to standard output by default only when no events file is asked for. The later steps
  // rely on this having been settled here.
  if (o.RttmPath.empty() && o.EventsPath.empty()) o.RttmPath = "-";
  for (const auto& [person, seconds] : o.Offsets) {
    (void)seconds;
    // Checked after the whole line is read, since --offset may stand before its person.
    if (!names.count(person)) Refuse("--offset names " + person + ", who has no microphone");
  }
  // An offset places a file and --no-align says that none is placed, so neither could be honoured
  // without ignoring the other.
  if (o.NoAlign && !o.Offsets.empty()) Refuse("--no-align and --offset do not go together");
}

// A whole file is written to a new file beside the target and renamed over it
// once the other outputs are written too: a failed run leaves what was there.
// A pipe or a device is opened only then, so its reader gets the text once
// every other output is in place (platform/save_target.h).
class TPendingFile {
 public:
  TPendingFile(const std::string& path, const std::string& text) : path_(path), text_(text) {
    // Opening here writes the text at once, so a full disk or a missing folder shows before any
    // other output has replaced its target.
    if (ResolveSaveTarget(path).Kind != TSaveTarget::WriteThrough) Open();
  }
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  // Still unopened here means a write-through target, whose text is written only now. For the
  // others the text is already complete and only has to take the target's place.
  void Commit() {
    if (!save_) Open();
    if (!save_->Commit()) throw TError(path_ + ": cannot be written");
  }

 private:
  void Open() {
    save_ = std::make_unique<TFileSave>(path_);
    if (!save_->Opened() || !save_->Write(text_)) throw TError(path_ + ": cannot be written");
  }

  std::string path_;
  // A copy, because a write-through target needs the text at Commit, long after construction.
  std::string text_;
  std::unique_ptr<TFileSave> save_;
};

// The events come from the RTTM text through the program's own RTTM reader,
// so they are exactly what reading the RTTM file would give.
void SaveEvents(const std::string& rttm, const std::string& path) {
  // The RTTM text goes into a folder of this run's own, through the save
  // every program uses (a file size limit fails it, it does not end the run).
  char folder[] = "/tmp/avlisten-XXXXXX";
  // mkdtemp replaces the X's in place, which is why folder is an array and not a pointer to a
  // literal. The new folder is accessible to this user only, so the fixed file name inside it
  // cannot clash with another run's.
  if (!mkdtemp(folder)) throw TError("no temporary file for the events");
  const std::string name = std::string(folder) + "/events.rttm";
  // Its destructor cleans up on every way out, also when reading or saving throws. The file goes
  // first because rmdir removes only an empty folder.
  struct TRemove {
    std::string Folder, Name;
    ~TRemove() {
      unlink(Name.c_str());
      rmdir(Folder.c_str());
    }
  } remove{folder, name};
  {
    // The inner block ends the save before ReadRttm opens the file by its name, and Commit has put
    // the full text there by then.
    TFileSave scratch(name);
    if (!scratch.Opened() || !scratch.Write(rttm) || !scratch.Commit())
      throw TError("no temporary file for the events");
  }
  TImpExp doc;
  ReadRttm(doc, name);
  doc.Save(path);
}

// An output that is one of the recordings (the same file, through links or
// another name) would replace it: refused before any sound is read.
void CheckOutputsAreNoInputs(const TListenOptions& o) {
  // Pointers to the paths in o, with the option names beside them for the message. CheckOptions
  // must have run, so that a default RTTM path is already "-" and is skipped.
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--rttm", &o.RttmPath}, {"--events", &o.EventsPath}, {"--report", &o.ReportPath}};
  for (const auto& [option, path] : outputs) {
    if (path->empty() || *path == "-") continue;
    for (const auto& in : o.Inputs)
      if (SameFile(*path, in.What.Path))
        Refuse(std::string(option) + " " + *path + ": is the recording of person " + in.Name +
               " (" + in.What.Path + "); an output must not be one of the inputs");
  }
}

// A channel past the file's last is refused before any sound is read.
void CheckChannels(const std::vector<listen::TListenInput>& inputs) {
  std::string checked;
  int channels = 0;
  for (const auto& in : inputs) {
    // Persons who take a whole file need no count, so their files are not opened here.
    if (in.What.Channel < 0) continue;
    // Remembers the last file only: persons listed one after another on one file cost a single
    // opening, and a file that comes up again later is merely opened again.
    if (in.What.Path != checked) {
      channels = media::TAudioReader({in.What.Path, -1}, listen::kAnalysisRate).FileChannels();
      checked = in.What.Path;
    }
    // The stored channel counts from 0, so in a file with 2 channels index 2 is the first refused,
    // and the message calls it channel 3.
    if (in.What.Channel >= channels)
      Refuse(in.What.Path + ": person " + in.Name + "'s channel " +
             std::to_string(in.What.Channel + 1) + " is out of range (the file has " +
             std::to_string(channels) + ")");
  }
}

// The microphones' files in the order they first appear, the persons each
// serves, and what alignment made of each (docs/listen.md, "Alignment").
struct TMicFiles {
  // The three vectors share one index, the file's. Index 0 is the file that defines the time line.
  std::vector<std::string> Paths;
  // The entries are indices into TListenOptions::Inputs; several persons share a file when each
  // takes a channel of it.
  std::vector<std::vector<std::size_t>> Persons;  // per path
  std::vector<listen::TFileAlignment> Found;      // per path
};

// Groups the persons by file, turns their offsets into one per file, and then has the files
// aligned or leaves them as they are. Alignment works per file because channels of one file share
// its clock and its start.
TMicFiles AlignMicrophones(const TListenOptions& o) {
  TMicFiles m;
  std::vector<std::size_t> file_of(o.Inputs.size());
  for (std::size_t p = 0; p < o.Inputs.size(); ++p) {
    const std::string& path = o.Inputs[p].What.Path;
    // Files are told apart by the path as written. The linear search keeps the order of first
    // appearance, which a sorted map would lose.
    auto it = std::find(m.Paths.begin(), m.Paths.end(), path);
    if (it == m.Paths.end()) {
      m.Paths.push_back(path);
      m.Persons.emplace_back();
      // push_back may have moved the elements, so the iterator is taken anew before it is used for
      // the index.
      it = m.Paths.end() - 1;
    }
    file_of[p] = std::size_t(it - m.Paths.begin());
    m.Persons[file_of[p]].push_back(p);
  }
  // An empty entry means that no offset was given for this file, which differs from an offset of
  // 0.
  std::vector<std::optional<double>> by_hand(m.Paths.size());
  std::vector<std::string> given_by(m.Paths.size());
  for (std::size_t p = 0; p < o.Inputs.size(); ++p) {
    const auto given = o.Offsets.find(o.Inputs[p].Name);
    if (given == o.Offsets.end()) continue;
    const std::size_t f = file_of[p];
    const double ms = given->second * 1000;
    // An offset of 0 for the first file is accepted, as it says what holds anyway.
    if (f == 0 && ms != 0)
      Refuse("--offset " + o.Inputs[p].Name +
             ": the first microphone's file defines the time "
             "line, its offset is 0");
    // Two persons on one file may both give an offset if it is the same. With 0.5 for one and 0.7
    // for the other the file would have to lie in two places.
    if (by_hand[f] && *by_hand[f] != ms)
      Refuse("--offset gives persons " + given_by[f] + " and " + o.Inputs[p].Name +
             " of one file different offsets");
    by_hand[f] = ms;
    given_by[f] = o.Inputs[p].Name;
  }
  // No offset is lost on the other branch: CheckOptions refused offsets together with --no-align,
  // and a single file can only have been given 0.
  if (!o.NoAlign && m.Paths.size() > 1) {
    m.Found = listen::AlignFiles(m.Paths, by_hand, o.Align);
  } else {
    // One file needs no alignment, and --no-align takes them as they are.
    m.Found.resize(m.Paths.size());
    for (std::size_t f = 0; f < m.Paths.size(); ++f) {
      m.Found[f].Path = m.Paths[f];
      // The first file counts as matched with itself; under --no-align the others are reported as
      // not correlated.
      m.Found[f].Correlated = f == 0;
    }
  }
  return m;
}

std::string PersonsOf(const TListenOptions& o, const std::vector<std::size_t>& persons) {
  std::string names;
  for (std::size_t p : persons) names += (names.empty() ? "" : ",") + o.Inputs[p].Name;
  return names;
}

// Formats one or two numbers. printf ignores arguments the format does not use, so b may stay 0.
// The result is cut at 63 characters, of which the longest keys in the report take 36, so a longer
// key must still leave room for the digits.
std::string Format(const char* format, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// One line per file placed: where it lies and how sure that is.
void TellAlignment(const TListenOptions& o, const TMicFiles& m) {
  if (o.NoAlign || m.Paths.size() < 2) return;
  for (std::size_t f = 1; f < m.Paths.size(); ++f) {
    const listen::TFileAlignment& a = m.Found[f];
    const std::string who = PersonsOf(o, m.Persons[f]) + " (" + a.Path + ")";
    const std::string offset = Format("%+.1f ms", a.Placement.OffsetMs);
    // The order of the cases matters: an offset given by hand needs no warning, and a file that
    // can be read only once must be named as such before a missing match is put down to its sound.
    if (a.ByHand) {
      std::fprintf(stderr, "avlisten: %s: %s, by hand\n", who.c_str(), offset.c_str());
    } else if (a.ReadOnce || m.Found[0].ReadOnce) {
      // Either side can prevent the comparison. The file itself is named if it is the cause,
      // otherwise the first microphone's.
      const std::string& once = a.ReadOnce ? a.Path : m.Found[0].Path;
      std::fprintf(stderr,
                   "avlisten: warning: %s: not aligned: %s is not a regular file, its sound can "
                   "be read only once; taken as it is (--offset places it)\n",
                   who.c_str(), once.c_str());
    } else if (!a.Correlated) {
      std::fprintf(
          stderr,
          "avlisten: warning: %s: its sound matches the first microphone's in none of "
          "its %zu window%s (another meeting's?); taken at its stated start, %s, drift 0\n",
          who.c_str(), a.Windows, a.Windows == 1 ? "" : "s", offset.c_str());
    } else {
      // Drift adds up with time: 10 ppm over an hour of 3600 s moves the sound by 36 ms.
      std::fprintf(stderr, "avlisten: %s: %s ± %.1f, drift %+.1f ppm ± %.1f over %zu window%s\n",
                   who.c_str(), offset.c_str(), a.OffsetErrorMs, a.Placement.DriftPpm,
                   a.DriftErrorPpm, a.WindowsUsed, a.WindowsUsed == 1 ? "" : "s");
    }
  }
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The --report text: one entry per person, in the inputs' order.
std::string AlignmentReport(const TListenOptions& o, const TMicFiles& m) {
  // Turns the lists per file back into a file per person. AlignMicrophones put each person into
  // exactly one list, so no entry is left unset.
  std::vector<std::size_t> file_of(o.Inputs.size());
  for (std::size_t f = 0; f < m.Persons.size(); ++f)
    for (std::size_t p : m.Persons[f]) file_of[p] = f;
  std::string out = "{\"microphones\": [";
  for (std::size_t p = 0; p < o.Inputs.size(); ++p) {
    // Persons on one file get the same numbers, each in an entry of their own.
    const listen::TFileAlignment& a = m.Found[file_of[p]];
    out += std::string(p ? ",\n  " : "\n  ") + "{\"person\": " + JsonString(o.Inputs[p].Name) +
           ", \"file\": " + JsonString(a.Path) +
           Format(", \"offset_ms\": %.3f, \"offset_error_ms\": %.3f", a.Placement.OffsetMs,
                  a.OffsetErrorMs) +
           Format(", \"drift_ppm\": %.3f, \"drift_error_ppm\": %.3f", a.Placement.DriftPpm,
                  a.DriftErrorPpm) +
           ", \"windows\": " + std::to_string(a.Windows) +
           ", \"windows_used\": " + std::to_string(a.WindowsUsed) +
           Format(", \"confidence\": %.3f, \"start_s\": %.6f", a.Confidence, a.StartSeconds) +
           ", \"correlated\": " + (a.Correlated ? "true" : "false") +
           ", \"by_hand\": " + (a.ByHand ? "true" : "false") + "}";
  }
  return out + "\n]}\n";
}

// Goes from cheap to costly: the command line, then checks that read little or no sound, then
// alignment and listening, and the outputs last. A refusal therefore comes early, and a failure
// while listening leaves the output files untouched.
int Run(int argc, char** argv) {
  TListenOptions o;
  std::string input;  // the file --input named last
  std::set<std::string> names;
  TOptions table("avlisten");
  AddOptions(table, o, input);
  if (!table.Parse(argc, argv,
                   [&](const std::string& arg) { TakeMicrophone(arg, input, names, o); })) {
    std::cout << table.Usage();
    return 0;
  }
  CheckOptions(o, names);
  const bool progress = o.Progress || isatty(STDERR_FILENO);
  // Starting below zero brings the first line slightly early: with a step of 60 it comes at 59 s.
  // With a total of 10 s or less it comes at 0.
  double shown = -1;
  auto report = [&](double done, double total) {
    // Every tenth of a stated length, else every minute of sound.
    const double step = total > 0 ? total / 10 : 60;
    if (done - shown < step) return;
    shown = done;
    if (total > 0)
      std::fprintf(stderr, "avlisten: %.0f of %.0f s (%.0f%%)\n", done, total,
                   100 * std::min(1.0, done / total));
    else
      std::fprintf(stderr, "avlisten: %.0f s\n", done);
  };
  CheckOutputsAreNoInputs(o);
  CheckChannels(o.Inputs);
  listen::CheckDistinctInputs(o.Inputs);
  const TMicFiles mics = AlignMicrophones(o);
  // Listen takes one placement per input in the same order, so each file's placement is repeated
  // for its persons.
  std::vector<listen::TPlacement> placements(o.Inputs.size());
  for (std::size_t f = 0; f < mics.Persons.size(); ++f)
    for (std::size_t p : mics.Persons[f]) placements[p] = mics.Found[f].Placement;
  const listen::TListenResult result = listen::Listen(
      o.Inputs, o.Params, progress ? listen::TListenProgress(report) : nullptr, placements);
  // Told once the sound is known to be there: a failed run is one line.
  TellAlignment(o, mics);
  for (const std::string& warning : result.Warnings)
    std::fprintf(stderr, "avlisten: warning: %s\n", warning.c_str());
  // The one text serves the RTTM file, the events and standard output, so they cannot disagree.
  const std::string rttm = listen::RttmText(o.FileId, result.Persons);
  // Both pending files are prepared before the events are saved and committed after that. If
  // SaveEvents throws, they are destroyed uncommitted.
  std::unique_ptr<TPendingFile> report_file;
  if (!o.ReportPath.empty())
    report_file = std::make_unique<TPendingFile>(o.ReportPath, AlignmentReport(o, mics));
  std::unique_ptr<TPendingFile> rttm_file;
  if (!o.RttmPath.empty() && o.RttmPath != "-")
    rttm_file = std::make_unique<TPendingFile>(o.RttmPath, rttm);
  if (!o.EventsPath.empty()) SaveEvents(rttm, o.EventsPath);
  if (rttm_file) rttm_file->Commit();
  if (report_file) report_file->Commit();
  if (o.RttmPath == "-") {
    // Standard output comes last, since text sent there cannot be taken back if a file fails. The
    // flush makes a write error show in the stream's state before it is tested.
    std::cout << rttm << std::flush;
    if (!std::cout) throw TError("standard output cannot be written");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const TUsageError& e) {
    std::cerr << "avlisten: " << e.Sentence << "\n";
  } catch (const std::exception& e) {
    std::cerr << "avlisten: " << e.what() << "\n";
  }
  // Reached only after a failure, as Run's result is returned above; wrong usage and failed work
  // give the same status.
  return 1;
}
