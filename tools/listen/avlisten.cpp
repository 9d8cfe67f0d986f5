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

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "listen/listener.h"
#include "listen/mic_alignment.h"
#include "listen/rttm_writer.h"
#include "platform/save_target.h"

namespace {

const char kUsage[] =
    "usage: avlisten [options] PERSON=FILE ...\n"
    "       avlisten [options] --input FILE PERSON=CHANNEL ...\n"
    "Finds who speaks when from one microphone per person and writes RTTM\n"
    "(the persons' names as speakers) to standard output.\n"
    "\n"
    "  PERSON=FILE          the microphone of PERSON: any file with sound that\n"
    "                       FFmpeg decodes (all its channels mixed)\n"
    "  --input FILE         a file whose channels are the microphones; after it,\n"
    "                       PERSON=CHANNEL takes channel CHANNEL (1 is the first)\n"
    "  --rttm FILE          write the RTTM to FILE instead of standard output\n"
    "  --events FILE        write the Start/Stop speaking events as an AVEvents\n"
    "                       document (no RTTM on standard output then, unless\n"
    "                       --rttm - asks for it)\n"
    "  --name ID            the RTTM file id (default meeting)\n"
    "  --start-db DB        a turn starts where the microphone's bands over the\n"
    "                       speech range stand this far above their noise\n"
    "                       floor (default 15)\n"
    "  --keep-db DB         and goes on while this far above it (default 10)\n"
    "  --margin-db DB       a turn starts where the level stands this far above\n"
    "                       the bleed the other microphones explain (default 5)\n"
    "  --keep-margin-db DB  and goes on while this far above it (default 2)\n"
    "  --floor-window-ms MS the noise floor is the quietest of this window\n"
    "                       (default 3000)\n"
    "  --onset-ms MS        loud voice frames in a row that start a turn (default 40)\n"
    "  --hangover-ms MS     quiet that ends a turn (default 150)\n"
    "  --min-speech-ms MS   shorter turns are dropped (default 200)\n"
    "  --min-gap-ms MS      shorter gaps within a person's speech are bridged\n"
    "                       (default 150)\n"
    "  --min-voiced-share S a turn keeps at least this share of voiced frames\n"
    "                       (aubio's pitch detector; a cough or paper has none;\n"
    "                       0 turns the test off; default 0.1)\n"
    "  --bleed-decay-ms MS  the room's reverberation: the bleed another microphone\n"
    "                       explains falls 60 dB over this time (default 700)\n"
    "  --tail-db DB         a turn does not end on its own room's tail: frames\n"
    "                       this far under the last 300 ms' peak that fall as a\n"
    "                       room decays (0 turns the test off; default 20)\n"
    "  --max-offset SECONDS how far apart the microphones' files may start\n"
    "                       (default 30); each file is placed on the first\n"
    "                       one's time line, its offset and clock drift found\n"
    "                       by cross-correlating their sound\n"
    "  --offset PERSON=SECONDS  PERSON's file starts SECONDS after the first\n"
    "                       microphone's (earlier: negative), drift 0, no search\n"
    "  --no-align           take the files as they are, all starting together\n"
    "  --report FILE        write each microphone's offset and drift as JSON\n"
    "  --progress           progress on standard error (default: when it is a\n"
    "                       terminal)\n"
    "  --help               this text\n";

struct TUsageError {
  std::string Sentence;
};

[[noreturn]] void Refuse(const std::string& sentence) { throw TUsageError{sentence}; }

struct TOptions {
  std::vector<listen::TListenInput> Inputs;
  listen::TActivityParams Params;
  std::string FileId = "meeting";
  std::string RttmPath;  // "-" for standard output
  std::string EventsPath;
  std::string ReportPath;
  listen::TAlignParams Align;
  std::map<std::string, double> Offsets;  // person -> seconds, by hand
  bool NoAlign = false;
  bool Progress = false;
  bool Help = false;
};

double Number(const std::string& option, const std::string& text, double low, double high,
              const char* unit) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(v >= low && v <= high))
    Refuse(option + " takes a number of " + unit + " from " + std::to_string(int(low)) + " to " +
           std::to_string(int(high)) + ", not '" + text + "'");
  return v;
}

int Milliseconds(const std::string& option, const std::string& text, int high) {
  const double v = Number(option, text, 0, high, "ms");
  if (v != int(v)) Refuse(option + " takes a whole number of ms, not '" + text + "'");
  return int(v);
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

TOptions Parse(int argc, char** argv) {
  TOptions o;
  std::string input;  // the file --input named last
  std::set<std::string> names;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) Refuse(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto& p = o.Params;
    if (arg == "--help" || arg == "-h") {
      o.Help = true;
    } else if (arg == "--progress") {
      o.Progress = true;
    } else if (arg == "--input") {
      input = value(i);
      if (input.empty()) Refuse("--input needs a file");
    } else if (arg == "--max-offset") {
      o.Align.MaxOffsetMs = 1000 * Number(arg, value(i), 0, 600, "seconds");
      if (o.Align.MaxOffsetMs < 1) Refuse("--max-offset takes at least 0.001 seconds");
    } else if (arg == "--offset") {
      const std::string v = value(i);
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos) Refuse("--offset takes PERSON=SECONDS, not '" + v + "'");
      const std::string person = v.substr(0, eq);
      const double seconds = Number(arg, v.substr(eq + 1), -86400, 86400, "seconds");
      if (!o.Offsets.emplace(person, seconds).second) Refuse("--offset names " + person + " twice");
    } else if (arg == "--no-align") {
      o.NoAlign = true;
    } else if (arg == "--report") {
      o.ReportPath = value(i);
      if (o.ReportPath.empty()) Refuse("--report needs a file");
    } else if (arg == "--rttm") {
      o.RttmPath = value(i);
      if (o.RttmPath.empty()) Refuse("--rttm needs a file");
    } else if (arg == "--events") {
      o.EventsPath = value(i);
      if (o.EventsPath.empty()) Refuse("--events needs a file");
      if (o.EventsPath.compare(0, 5, "*HUB*") == 0)
        Refuse("--events writes a file; avhubcopy copies it to the Hub");
    } else if (arg == "--name") {
      o.FileId = value(i);
      if (!listen::IsPlainName(o.FileId))
        Refuse("--name takes letters, digits, '_', '-' and '.', not '" + o.FileId + "'");
    } else if (arg == "--start-db") {
      p.StartDb = Number(arg, value(i), 0, 60, "dB");
    } else if (arg == "--keep-db") {
      p.KeepDb = Number(arg, value(i), 0, 60, "dB");
    } else if (arg == "--margin-db") {
      p.MarginDb = Number(arg, value(i), -20, 40, "dB");
    } else if (arg == "--keep-margin-db") {
      p.KeepMarginDb = Number(arg, value(i), -20, 40, "dB");
    } else if (arg == "--floor-window-ms") {
      p.FloorWindowMs = Milliseconds(arg, value(i), 60000);
      if (p.FloorWindowMs < 100) Refuse("--floor-window-ms takes at least 100 ms");
    } else if (arg == "--onset-ms") {
      p.OnsetMs = Milliseconds(arg, value(i), 10000);
    } else if (arg == "--hangover-ms") {
      p.HangoverMs = Milliseconds(arg, value(i), 10000);
    } else if (arg == "--min-speech-ms") {
      p.MinSpeechMs = Milliseconds(arg, value(i), 60000);
    } else if (arg == "--min-gap-ms") {
      p.MinGapMs = Milliseconds(arg, value(i), 60000);
    } else if (arg == "--min-voiced-share") {
      p.MinVoicedShare = Number(arg, value(i), 0, 1, "frames' share");
    } else if (arg == "--bleed-decay-ms") {
      p.BleedDecayMs = Milliseconds(arg, value(i), 5000);
      if (p.BleedDecayMs < 10) Refuse("--bleed-decay-ms takes at least 10 ms");
    } else if (arg == "--tail-db") {
      p.TailDb = Number(arg, value(i), 0, 60, "dB");
    } else if (arg.compare(0, 1, "-") == 0) {
      Refuse("no option " + arg + " (avlisten --help tells them)");
    } else {
      const std::size_t eq = arg.find('=');
      if (eq == std::string::npos)
        Refuse("'" + arg + "' is not PERSON=FILE (avlisten --help tells the form)");
      const std::string name = arg.substr(0, eq), what = arg.substr(eq + 1);
      if (!listen::IsPlainName(name))
        Refuse("a person's name takes letters, digits, '_', '-' and '.', not '" + name + "'");
      if (!names.insert(name).second) Refuse("person " + name + " is named twice");
      if (what.empty()) Refuse("person " + name + " has no file");
      listen::TListenInput in{name, {what, -1}};
      if (!input.empty() && AllDigits(what)) {
        const long channel = what.size() > 6 ? 0 : std::atol(what.c_str());
        if (channel < 1)
          Refuse("person " + name + ": channel " + what + " is out of range (1 is the first)");
        in.What = {input, int(channel - 1)};
      }
      o.Inputs.push_back(in);
    }
  }
  if (o.Help) return o;
  if (o.Inputs.empty()) Refuse("no PERSON=FILE given (avlisten --help tells the form)");
  if (o.RttmPath.empty() && o.EventsPath.empty()) o.RttmPath = "-";
  for (const auto& [person, seconds] : o.Offsets) {
    (void)seconds;
    if (!names.count(person)) Refuse("--offset names " + person + ", who has no microphone");
  }
  if (o.NoAlign && !o.Offsets.empty()) Refuse("--no-align and --offset do not go together");
  return o;
}

// A whole file is written to a new file beside the target and renamed over it
// once the other outputs are written too: a failed run leaves what was there.
// A pipe or a device is opened only then, so its reader gets the text once
// every other output is in place (platform/save_target.h).
class TPendingFile {
 public:
  TPendingFile(const std::string& path, const std::string& text) : path_(path), text_(text) {
    if (ResolveSaveTarget(path).Kind != TSaveTarget::WriteThrough) Open();
  }
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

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
  std::string text_;
  std::unique_ptr<TFileSave> save_;
};

// The events come from the RTTM text through the program's own RTTM reader,
// so they are exactly what reading the RTTM file would give.
void SaveEvents(const std::string& rttm, const std::string& path) {
  // The RTTM text goes into a folder of this run's own, through the save
  // every program uses (a file size limit fails it, it does not end the run).
  char folder[] = "/tmp/avlisten-XXXXXX";
  if (!mkdtemp(folder)) throw TError("no temporary file for the events");
  const std::string name = std::string(folder) + "/events.rttm";
  struct TRemove {
    std::string Folder, Name;
    ~TRemove() {
      unlink(Name.c_str());
      rmdir(Folder.c_str());
    }
  } remove{folder, name};
  {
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
void CheckOutputsAreNoInputs(const TOptions& o) {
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
    if (in.What.Channel < 0) continue;
    if (in.What.Path != checked) {
      channels = media::TAudioReader({in.What.Path, -1}, listen::kAnalysisRate).FileChannels();
      checked = in.What.Path;
    }
    if (in.What.Channel >= channels)
      Refuse(in.What.Path + ": person " + in.Name + "'s channel " +
             std::to_string(in.What.Channel + 1) + " is out of range (the file has " +
             std::to_string(channels) + ")");
  }
}

// The microphones' files in the order they first appear, the persons each
// serves, and what alignment made of each (docs/listen.md, "Alignment").
struct TMicFiles {
  std::vector<std::string> Paths;
  std::vector<std::vector<std::size_t>> Persons;  // per path
  std::vector<listen::TFileAlignment> Found;      // per path
};

TMicFiles AlignMicrophones(const TOptions& o) {
  TMicFiles m;
  std::vector<std::size_t> file_of(o.Inputs.size());
  for (std::size_t p = 0; p < o.Inputs.size(); ++p) {
    const std::string& path = o.Inputs[p].What.Path;
    auto it = std::find(m.Paths.begin(), m.Paths.end(), path);
    if (it == m.Paths.end()) {
      m.Paths.push_back(path);
      m.Persons.emplace_back();
      it = m.Paths.end() - 1;
    }
    file_of[p] = std::size_t(it - m.Paths.begin());
    m.Persons[file_of[p]].push_back(p);
  }
  std::vector<std::optional<double>> by_hand(m.Paths.size());
  std::vector<std::string> given_by(m.Paths.size());
  for (std::size_t p = 0; p < o.Inputs.size(); ++p) {
    const auto given = o.Offsets.find(o.Inputs[p].Name);
    if (given == o.Offsets.end()) continue;
    const std::size_t f = file_of[p];
    const double ms = given->second * 1000;
    if (f == 0 && ms != 0)
      Refuse("--offset " + o.Inputs[p].Name +
             ": the first microphone's file defines the time "
             "line, its offset is 0");
    if (by_hand[f] && *by_hand[f] != ms)
      Refuse("--offset gives persons " + given_by[f] + " and " + o.Inputs[p].Name +
             " of one file different offsets");
    by_hand[f] = ms;
    given_by[f] = o.Inputs[p].Name;
  }
  if (!o.NoAlign && m.Paths.size() > 1) {
    m.Found = listen::AlignFiles(m.Paths, by_hand, o.Align);
  } else {
    // One file needs no alignment, and --no-align takes them as they are.
    m.Found.resize(m.Paths.size());
    for (std::size_t f = 0; f < m.Paths.size(); ++f) {
      m.Found[f].Path = m.Paths[f];
      m.Found[f].Correlated = f == 0;
    }
  }
  return m;
}

std::string PersonsOf(const TOptions& o, const std::vector<std::size_t>& persons) {
  std::string names;
  for (std::size_t p : persons) names += (names.empty() ? "" : ",") + o.Inputs[p].Name;
  return names;
}

std::string Format(const char* format, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// One line per file placed: where it lies and how sure that is.
void TellAlignment(const TOptions& o, const TMicFiles& m) {
  if (o.NoAlign || m.Paths.size() < 2) return;
  for (std::size_t f = 1; f < m.Paths.size(); ++f) {
    const listen::TFileAlignment& a = m.Found[f];
    const std::string who = PersonsOf(o, m.Persons[f]) + " (" + a.Path + ")";
    const std::string offset = Format("%+.1f ms", a.Placement.OffsetMs);
    if (a.ByHand) {
      std::fprintf(stderr, "avlisten: %s: %s, by hand\n", who.c_str(), offset.c_str());
    } else if (a.ReadOnce || m.Found[0].ReadOnce) {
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
std::string AlignmentReport(const TOptions& o, const TMicFiles& m) {
  std::vector<std::size_t> file_of(o.Inputs.size());
  for (std::size_t f = 0; f < m.Persons.size(); ++f)
    for (std::size_t p : m.Persons[f]) file_of[p] = f;
  std::string out = "{\"microphones\": [";
  for (std::size_t p = 0; p < o.Inputs.size(); ++p) {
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

int Run(int argc, char** argv) {
  const TOptions o = Parse(argc, argv);
  if (o.Help) {
    std::cout << kUsage;
    return 0;
  }
  const bool progress = o.Progress || isatty(STDERR_FILENO);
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
  std::vector<listen::TPlacement> placements(o.Inputs.size());
  for (std::size_t f = 0; f < mics.Persons.size(); ++f)
    for (std::size_t p : mics.Persons[f]) placements[p] = mics.Found[f].Placement;
  const listen::TListenResult result = listen::Listen(
      o.Inputs, o.Params, progress ? listen::TListenProgress(report) : nullptr, placements);
  // Told once the sound is known to be there: a failed run is one line.
  TellAlignment(o, mics);
  for (const std::string& warning : result.Warnings)
    std::fprintf(stderr, "avlisten: warning: %s\n", warning.c_str());
  const std::string rttm = listen::RttmText(o.FileId, result.Persons);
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
  return 1;
}
