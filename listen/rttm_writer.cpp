/*
 * Writes spans as RTTM: RttmText gathers everyone's spans, sorts them and has RttmLine format
 * each.
 */
#include "listen/rttm_writer.h"

#include <algorithm>
#include <tuple>

namespace listen {

namespace {

// Adding 1000 and dropping the first digit keeps leading zeros: 1050 ms gives "050" and so
// "1.050". Expects ms of zero or more.
std::string Seconds(int64_t ms) {
  const std::string frac = std::to_string(1000 + ms % 1000).substr(1);
  return std::to_string(ms / 1000) + "." + frac;
}

}  // namespace

// The second time is a duration: 1250 to 1750 gives "1.250 0.500". The name goes in as it is, so a
// space in it would shift the fields.
std::string RttmLine(const std::string& file_id, int64_t start_ms, int64_t end_ms,
                     const std::string& name) {
  return "SPEAKER " + file_id + " 1 " + Seconds(start_ms) + " " + Seconds(end_ms - start_ms) +
         " <NA> <NA> " + name + " <NA> <NA>\n";
}

std::string RttmText(const std::string& file_id, const std::vector<TPersonSpeech>& persons) {
  struct TLine {
    int64_t Start;
    std::size_t Person;
    int64_t End;
  };
  std::vector<TLine> lines;
  for (std::size_t p = 0; p < persons.size(); ++p)
    for (const auto& s : persons[p].Spans) lines.push_back({s.StartMs, p, s.EndMs});
  // Comparing all three fields leaves no ties that matter, so the unstable sort still gives one
  // fixed text.
  std::sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
    return std::tie(a.Start, a.Person, a.End) < std::tie(b.Start, b.Person, b.End);
  });
  std::string text;
  for (const TLine& l : lines) text += RttmLine(file_id, l.Start, l.End, persons[l.Person].Name);
  return text;
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // ASCII only, whatever the locale says a letter is.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.';
  });
}

}  // namespace listen
