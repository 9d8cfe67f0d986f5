#pragma once
// The RTTM text of who spoke when, as speaker diarization tools write it:
//   SPEAKER <file-id> 1 <start s> <duration s> <NA> <NA> <name> <NA> <NA>
// one line per stretch of speech, ordered by start (persons in their order
// at equal starts), times in seconds with three decimals.

#include <cstdint>
#include <string>
#include <vector>

namespace listen {

/// One person's stretches of speech in milliseconds, [StartMs, EndMs).
struct TPersonSpeech {
  std::string Name;
  struct TSpan {
    int64_t StartMs;
    int64_t EndMs;
  };
  std::vector<TSpan> Spans;  // in time order
};

/// "SPEAKER meeting 1 1.250 0.500 <NA> <NA> a <NA> <NA>\n"
std::string RttmLine(const std::string& file_id, int64_t start_ms, int64_t end_ms,
                     const std::string& name);

/// The whole text: every person's spans, ordered by start.
std::string RttmText(const std::string& file_id, const std::vector<TPersonSpeech>& persons);

/// True for a name RTTM keeps as one field and the other tools take as it is:
/// letters, digits, '_', '-' and '.', at most 64 of them.
bool IsPlainName(const std::string& name);

}  // namespace listen
