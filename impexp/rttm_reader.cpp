// RTTM, the who-speaks-when text of speaker diarization tools:
//   SPEAKER <file> <channel> <start s> <duration s> <NA> <NA> <speaker> <NA> <NA>
// Each speaker's segments become "Start speaking" and "Stop speaking" events;
// the persons are lettered A, B, ... by first appearance. Comment lines and
// the other records (SPKR-INFO, LEXEME, ...) are passed over.

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "events/error.h"
#include "impexp/decimal_seconds.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/input_file.h"
#include "impexp/input_handles.h"
#include "impexp/person_letter.h"
#include "platform/conversions.h"

namespace {

constexpr int kStartSpeaking = 1;
constexpr int kStopSpeaking = 2;
constexpr int kFieldsThroughSpeaker = 8;  // type, file, channel, start, duration, 2 x NA, name

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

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

// The known record types of RTTM. Tools write SPKR-INFO headers, LEXEME or
// NOSCORE records beside the SPEAKER ones; only SPEAKER records are read.
bool IsRecordType(const std::string& field) {
  static const char* const kTypes[] = {
      "SEGMENT",    "NOSCORE", "NO_RT_METADATA", "LEXEME",   "NON-LEX",
      "NON-SPEECH", "FILLER",  "EDIT",           "IP",       "SU",
      "CB",         "A/P",     "SPEAKER",        "SPKR-INFO"};
  for (const char* type : kTypes)
    if (AnsiSameText(field, type)) return true;
  return false;
}

// "#" and ";;" lines are comments; so is a blank line.
bool IsComment(const std::string& first_field) {
  return first_field.empty() || first_field[0] == '#' || first_field.compare(0, 2, ";;") == 0;
}

std::string FirstField(const std::string& line) {
  size_t begin = 0;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  size_t end = begin;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return line.substr(begin, end - begin);
}

[[noreturn]] void Malformed(size_t line) {
  throw TError("Malformed RTTM line! (line " + std::to_string(line) + ")");
}

/// The lines of an RTTM text as UTF-8, numbered from 1. A UTF-8 byte-order mark
/// (Windows editors write one) is passed over; UTF-16 with its byte-order mark
/// is decoded.
class TRttmText {
 public:
  /// Lines longer than max_line come in pieces of that length.
  explicit TRttmText(TInputFile& in, size_t max_line = std::string::npos)
      : in_(in), max_line_(max_line) {
    in_.Rewind();
    Fill();
    if (raw_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      raw_.erase(0, 3);
    } else if (raw_.compare(0, 2, "\xFF\xFE") == 0 || raw_.compare(0, 2, "\xFE\xFF") == 0) {
      utf16_ = std::make_unique<TIconv>("UTF-8", raw_[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
      if (!utf16_->Valid()) throw TError("Could not read file!");
      raw_.erase(0, 2);
    }
  }

  /// The next line without its line feed; false after the last one.
  bool Next(std::string& line) {
    // A long line is searched for its end once, not once per block.
    size_t searched = pos_;
    for (;;) {
      const size_t feed = text_.find('\n', searched);
      if (feed != std::string::npos) {
        line.assign(text_, pos_, feed - pos_);
        pos_ = feed + 1;
        ++number_;
        return true;
      }
      if (text_.size() - pos_ >= max_line_) {
        line.assign(text_, pos_, max_line_);
        pos_ += max_line_;
        ++number_;
        return true;
      }
      searched = text_.size() - pos_;  // More moves the text to the front
      if (!More()) break;
    }
    if (pos_ == text_.size()) return false;
    line.assign(text_, pos_, std::string::npos);
    pos_ = text_.size();
    ++number_;
    return true;
  }

  /// Number of the line Next gave last.
  size_t Number() const { return number_; }

 private:
  // Reads a block of the file into raw_; false at its end.
  bool Fill() {
    char buffer[1 << 16];
    const size_t n = in_.Read(buffer, sizeof buffer);
    raw_.append(buffer, n);
    return n > 0;
  }

  // Reads on and moves decoded text from raw_ to text_; false when the file
  // is done and gave nothing more.
  bool More() {
    text_.erase(0, pos_);
    pos_ = 0;
    const size_t before = text_.size();
    const bool read = Fill();
    if (!utf16_) {
      text_ += raw_;
      raw_.clear();
    } else {
      Decode(read);
    }
    return read || text_.size() > before;
  }

  void Decode(bool more_to_come) {
    char* from = raw_.data();
    size_t from_left = raw_.size();
    while (from_left > 0) {
      char out[1 << 16];
      char* to = out;
      size_t to_left = sizeof out;
      const size_t r = iconv(utf16_->Get(), &from, &from_left, &to, &to_left);
      text_.append(out, static_cast<size_t>(to - out));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // Half a character at the end of a block waits for the next block.
      if (errno == EINVAL && more_to_come) break;
      Malformed(LineBeingDecoded());
    }
    raw_.erase(0, raw_.size() - from_left);
    if (!more_to_come && !raw_.empty()) Malformed(LineBeingDecoded());
  }

  // The lines decoded but not yet given out come before it.
  size_t LineBeingDecoded() const {
    return number_ + 1 +
           static_cast<size_t>(
               std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(), '\n'));
  }

  TInputFile& in_;
  const size_t max_line_;
  std::unique_ptr<TIconv> utf16_;
  std::string raw_;   // bytes read, not yet decoded
  std::string text_;  // decoded text from pos_ on not yet given out
  size_t pos_ = 0;
  size_t number_ = 0;
};

}  // namespace

bool LooksLikeRttm(TInputFile& in) {
  // Only the start of the file decides: a few lines of limited length, so
  // that a large file of another kind (XML on one line) is not read through.
  constexpr int kLinesLooked = 64;
  constexpr size_t kLongestLine = 4096;
  bool rttm = false;
  try {
    TRttmText text(in, kLongestLine);
    std::string line;
    for (int i = 0; i < kLinesLooked && text.Next(line); ++i) {
      const std::string first = FirstField(line);
      if (IsComment(first)) continue;
      rttm = IsRecordType(first);
      break;
    }
  } catch (const TError&) {
    // Not the UTF-16 it announces, or unreadable: the XML readers say which.
  }
  in.Rewind();
  return rttm;
}

bool LooksLikeRttm(const std::string& path) {
  try {
    TInputFile in(path);
    return LooksLikeRttm(in);
  } catch (const TError&) {
    return false;
  }
}

void ReadRttm(TImpExp& doc, TInputFile& in) {
  TRttmText text(in);

  // The whole file is checked before the document is touched.
  std::vector<TSpeaker> speakers;
  for (std::string line; text.Next(line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.empty() || !AnsiSameText(f[0], "SPEAKER")) continue;
    int64_t start_ns = 0, duration_ns = 0;
    int32_t start = 0, end = 0;
    if (f.size() < kFieldsThroughSpeaker || !FieldNs(f[3], start_ns) ||
        !FieldNs(f[4], duration_ns) || !NsToMs(start_ns, start) ||
        !NsToMs(start_ns + duration_ns, end))
      Malformed(text.Number());
    const std::string& name = f[7];
    auto it = std::find_if(speakers.begin(), speakers.end(),
                           [&](const TSpeaker& s) { return s.Name == name; });
    if (it == speakers.end()) it = speakers.insert(speakers.end(), TSpeaker{name, {}});
    it->Segments.push_back({start, end});
  }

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

void ReadRttm(TImpExp& doc, const std::string& path) {
  TInputFile in(path);
  ReadRttm(doc, in);
}
