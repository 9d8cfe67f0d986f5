// RTTM, the who-speaks-when text of speaker diarization tools:
//   SPEAKER <file> <channel> <start s> <duration s> <NA> <NA> <speaker> <NA> <NA>
// Each speaker's segments become "Start speaking" and "Stop speaking" events;
// the persons are lettered A, B, ... by first appearance.

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "events/error.h"
#include "impexp/decimal_seconds.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/person_letter.h"

namespace {

constexpr int kStartSpeaking = 1;
constexpr int kStopSpeaking = 2;
constexpr int kFieldsThroughSpeaker = 8;  // type, file, channel, start, duration, 2 x NA, name

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A non-negative decimal number of seconds filling the whole field, in ns.
bool FieldNs(const std::string& field, int64_t& ns) {
  if (field.empty() || field[0] == '-' || field[0] == '+') return false;
  TDecimal seconds;
  if (ReadDecimal(field, 0, '.', seconds) != field.size()) return false;
  // Nanoseconds keep enough digits that rounding the sum to milliseconds
  // comes out as rounding the exact sum would.
  return ScaleDecimal(seconds, 9, TRounding::Truncate, ns);
}

bool NsToMs(int64_t ns, int32_t& ms) {
  const int64_t rounded = ns / 1000000 + (ns % 1000000 >= 500000 ? 1 : 0);
  if (rounded > std::numeric_limits<int32_t>::max()) return false;
  ms = static_cast<int32_t>(rounded);
  return true;
}

struct TSegment {
  int32_t Start;
  int32_t End;
};

struct TSpeaker {
  std::string Name;
  std::vector<TSegment> Segments;
};

struct TChange {
  int32_t Time;
  bool Start;
  size_t Speaker;  // index of first appearance
};

// Editors on Windows put a UTF-8 byte-order mark before the first line.
void SkipByteOrderMark(std::istream& in) {
  char bom[3] = {};
  in.read(bom, 3);
  if (in.gcount() == 3 && bom[0] == '\xEF' && bom[1] == '\xBB' && bom[2] == '\xBF') return;
  in.clear();
  in.seekg(0);
}

}  // namespace

bool LooksLikeRttm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  SkipByteOrderMark(in);
  char c = 0;
  while (in.get(c) && IsBlank(c)) {
  }
  if (!in) return false;
  std::string word(1, c);
  while (word.size() <= 7 && in.get(c) && !IsBlank(c)) word += c;
  return word == "SPEAKER" && (!in || IsBlank(c));
}

void ReadRttm(TImpExp& doc, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TError("Could not open file!");
  SkipByteOrderMark(in);

  // The whole file is checked before the document is touched.
  std::vector<TSpeaker> speakers;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.empty() || f[0] != "SPEAKER") continue;
    int64_t start_ns = 0, duration_ns = 0;
    int32_t start = 0, end = 0;
    if (f.size() < kFieldsThroughSpeaker || !FieldNs(f[3], start_ns) ||
        !FieldNs(f[4], duration_ns) || !NsToMs(start_ns, start) ||
        !NsToMs(start_ns + duration_ns, end))
      throw TError("Malformed RTTM line!");
    const std::string& name = f[7];
    auto it = std::find_if(speakers.begin(), speakers.end(),
                           [&](const TSpeaker& s) { return s.Name == name; });
    if (it == speakers.end()) it = speakers.insert(speakers.end(), TSpeaker{name, {}});
    it->Segments.push_back({start, end});
  }
  if (in.bad()) throw TError("Could not open file!");

  // One speaker's overlapping or touching segments are one stretch of speech,
  // so each speaker changes at most once at any time.
  std::vector<TChange> changes;
  for (size_t s = 0; s < speakers.size(); ++s) {
    auto& segments = speakers[s].Segments;
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TSegment& a, const TSegment& b) { return a.Start < b.Start; });
    for (size_t i = 0; i < segments.size();) {
      TSegment merged = segments[i];
      for (++i; i < segments.size() && segments[i].Start <= merged.End; ++i)
        merged.End = std::max(merged.End, segments[i].End);
      if (merged.End == merged.Start) continue;  // no time spoken
      changes.push_back({merged.Start, true, s});
      changes.push_back({merged.End, false, s});
    }
  }
  // At one time, stops come before starts: the floor passes from one to the next.
  std::stable_sort(changes.begin(), changes.end(), [](const TChange& a, const TChange& b) {
    if (a.Time != b.Time) return a.Time < b.Time;
    if (a.Start != b.Start) return !a.Start;
    return a.Speaker < b.Speaker;
  });

  const int start_type = doc.AddStandardEventType(kStartSpeaking);
  const int stop_type = doc.AddStandardEventType(kStopSpeaking);
  for (const TChange& c : changes) {
    auto event = std::make_unique<ee::TEvent>();
    event->Type = c.Start ? start_type : stop_type;
    event->Time = c.Time;
    event->Parameters.push_back({"Person", PersonLetter(c.Speaker)});
    event->Parameters.push_back({"Speaker", speakers[c.Speaker].Name});
    doc.InsertEvent(event.release());
  }
}
