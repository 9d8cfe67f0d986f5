// libFuzzer targets for the readers of outside files. One source, one target
// per reader (AV_FUZZ_READER): the file-type dispatch, which reaches every
// reader, and each reader on its own. Each input is written to a file, read
// into a fresh document, and the document is checked against what every
// reader promises; an AVEvents document must also survive the writer. A broken promise aborts,
// which libFuzzer reports.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "platform/conversions.h"

#define AV_READER_DISPATCH 0
#define AV_READER_AVEVENTS 1
#define AV_READER_TRANSCRIBER 2
#define AV_READER_ANVIL 3
#define AV_READER_RTTM 4

namespace {

std::string g_path;

[[noreturn]] void Broken(const char* promise, const std::string& detail = "") {
  std::fprintf(stderr, "broken promise: %s %s\n", promise, detail.c_str());
  std::abort();
}

void Check(bool ok, const char* promise, const std::string& detail = "") {
  if (!ok) Broken(promise, detail);
}

// The readers' own messages; anything else escaping a reader is a finding.
void CheckMessage(const std::string& message) {
  static const std::set<std::string> kKnown = {
      "Could not open file!",      "Empty document!",      "Document of the wrong type!",
      "Document expands too far!", "Could not read file!", "Compressed files are not read!",
  };
  static const std::string kMalformedRttm = "Malformed RTTM line! (line ";
  const bool rttm =
      message.compare(0, kMalformedRttm.size(), kMalformedRttm) == 0 && message.back() == ')';
  Check(kKnown.count(message) == 1 || rttm, "documented error", message);
}

void CheckDocument(const TImpExp& doc) {
  for (size_t i = 1; i < doc.Events.size(); ++i)
    Check(doc.Events[i - 1]->Time <= doc.Events[i]->Time, "events in time order");
  for (const ee::TEvent* e : doc.Events)
    Check(e->Type >= 0 && static_cast<size_t>(e->Type) < doc.EventTypes.size(),
          "event type index valid");
  for (size_t i = 0; i < doc.EventTypes.size(); ++i)
    for (size_t j = i + 1; j < doc.EventTypes.size(); ++j)
      Check(!AnsiSameText(doc.EventTypes[i].Name, doc.EventTypes[j].Name), "type names unique",
            doc.EventTypes[i].Name);
  for (const auto& t : doc.EventTypes)
    Check(t.Group < static_cast<int32_t>(doc.EventGroups.size()), "group index valid", t.Name);
}

[[maybe_unused]] bool IsSpeaking(const TImpExp& doc, const ee::TEvent* e, bool* start) {
  const std::string& name = doc.EventTypes[e->Type].Name;
  *start = name == "Start speaking";
  return *start || name == "Stop speaking";
}

// Speaking events carry the person first, as a non-empty text.
[[maybe_unused]] void CheckSpeaking(const TImpExp& doc, size_t parameters) {
  for (const ee::TEvent* e : doc.Events) {
    bool start = false;
    Check(IsSpeaking(doc, e, &start), "only speaking events");
    Check(e->Parameters.size() == parameters && e->Parameters[0].Name == "Person",
          "Person parameter");
  }
}

// RTTM: each person's starts and stops alternate, start first, and every
// stretch has a length.
[[maybe_unused]] void CheckRttmTimeline(const TImpExp& doc) {
  CheckSpeaking(doc, 2);
  std::map<std::string, int32_t> on;  // person -> since
  std::map<std::string, std::string> speaker;
  for (const ee::TEvent* e : doc.Events) {
    bool start = false;
    IsSpeaking(doc, e, &start);
    const std::string& person = e->Parameters[0].Value;
    Check(e->Parameters[1].Name == "Speaker", "Speaker parameter");
    auto named = speaker.emplace(person, e->Parameters[1].Value);
    Check(named.first->second == e->Parameters[1].Value, "one speaker per person", person);
    auto it = on.find(person);
    if (start) {
      Check(it == on.end(), "start while silent", person);
      on[person] = e->Time;
    } else {
      Check(it != on.end(), "stop while speaking", person);
      Check(e->Time > it->second, "stretch has a length", person);
      on.erase(it);
    }
  }
  Check(on.empty(), "every stretch stopped");
}

// What the AVEvents writer cannot carry: parameters whose names XML does not
// allow (left out), event parameters with empty values (read back as none),
// a group reference without a position, a camera number below -1.
bool Writable(const std::string& name, bool attribute) {
  if (attribute && name == "xmlns") return false;
  return xmlValidateNCName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

std::string Shown(const TParameters& parameters, bool attribute, bool keep_empty) {
  std::string out;
  for (const auto& p : parameters)
    if (Writable(p.Name, attribute) && (keep_empty || !p.Value.empty()))
      out += "[" + p.Name + "=" + p.Value + "]";
  return out;
}

// The document as text, reduced to what survives a write and a read.
std::string Surviving(const TImpExp& doc) {
  std::string out = doc.TimeFormat ? "frames\n" : "ms\n";
  for (const auto& g : doc.EventGroups)
    out += "group " + g.Name + "|" + g.Meaning + "|" + (g.Enabled ? "1" : "0") + "\n";
  for (const auto& t : doc.EventTypes) {
    const bool grouped = t.Group >= 0 && t.GroupIndex >= 0;
    out += "type " + t.Name + "|" + std::to_string(t.Key) + "|" +
           std::to_string(grouped ? t.Group : -1) + "|" +
           std::to_string(grouped ? t.GroupIndex : -1) + "|" + std::to_string(t.Offset) + "|" +
           Shown(t.Parameters, true, true) + "\n";
    for (const auto& k : t.SecondaryKeys)
      out += "  key " + std::to_string(k.Key) + "|" + std::to_string(k.Offset) + "|" +
             Shown(k.Parameters, true, true) + "\n";
  }
  for (const auto& src : doc.Sources)
    out += "source " + src.FileName + "|" + std::to_string(src.Camera < 0 ? -1 : src.Camera) + "|" +
           std::to_string(src.Offset) + "|" + std::to_string(src.Length) + "|" +
           std::to_string(src.Width) + "|" + std::to_string(src.Height) + "|" +
           std::to_string(src.Loop) + "|" + std::to_string(src.Rate) + "|" +
           std::to_string(src.Scale) + "\n";
  for (const ee::TEvent* e : doc.Events)
    out += "event " + std::to_string(e->Type) + "|" + std::to_string(e->Time) + "|" + e->Text +
           "|" + Shown(e->Parameters, false, false) + "\n";
  return out;
}

// A document read from a file, written and read back, is the same but for
// the known losses.
[[maybe_unused]] void CheckRoundTrip(const TImpExp& doc) {
  const std::string copy = g_path + ".written.xml";
  try {
    WriteAVEvents(doc, copy);
  } catch (const TError& e) {
    Broken("document written", e.what());
  }
  TImpExp back;
  try {
    ReadAVEvents(back, copy, TLoadOptions{});
  } catch (const std::exception& e) {
    Broken("written document read back", e.what());
  }
  const std::string before = Surviving(doc);
  const std::string after = Surviving(back);
  Check(before == after, "round trip", "\nread:\n" + before + "written and read back:\n" + after);
}

void ReadOne() {
  TImpExp doc;
  try {
#if AV_FUZZ_READER == AV_READER_DISPATCH
    ReadFileByContent(doc, g_path, TLoadOptions{});
    CheckDocument(doc);
    if (LooksLikeRttm(g_path)) CheckRttmTimeline(doc);
#elif AV_FUZZ_READER == AV_READER_AVEVENTS
    ReadAVEvents(doc, g_path, TLoadOptions{});
    CheckDocument(doc);
    CheckRoundTrip(doc);
#elif AV_FUZZ_READER == AV_READER_TRANSCRIBER
    ReadTranscriber(doc, g_path);
    CheckDocument(doc);
    CheckSpeaking(doc, 1);
#elif AV_FUZZ_READER == AV_READER_ANVIL
    ReadAnvil(doc, g_path);
    CheckDocument(doc);
    for (const ee::TEvent* e : doc.Events)
      Check(!e->Parameters.empty() && e->Parameters.back().Name == "Length", "Length last");
#elif AV_FUZZ_READER == AV_READER_RTTM
    if (!LooksLikeRttm(g_path)) return;
    ReadRttm(doc, g_path);
    CheckDocument(doc);
    CheckRttmTimeline(doc);
#else
#error "AV_FUZZ_READER names no reader"
#endif
  } catch (const TError& e) {
    CheckMessage(e.what());
    CheckDocument(doc);
  } catch (const EConvertError&) {
    // The ANVIL reader's conversion error, which the driver reports as
    // "Unknown Error"; what was read before it stays.
    CheckDocument(doc);
  }
}

void Quiet(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  // libxml2 reports every parse problem on the standard error stream; in a
  // fuzzing run that is millions of lines.
  xmlSetGenericErrorFunc(nullptr, Quiet);
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir && *dir ? dir : "/tmp") + "/av_fuzz_input_" + std::to_string(getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Broken("fuzz input written", g_path);
  }
  ReadOne();
  return 0;
}
