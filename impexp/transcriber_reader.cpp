// Transcriber transcripts: who speaks when, as "Start speaking" and "Stop
// speaking" events with a one-letter "Person".
//
// Two ways a transcript names its speakers. A Sync with a chan attribute
// carries its own channel number and gives one event of its own. Real files
// (the Transcriber DTD gives Sync only a time) name the speaker on the
// enclosing Turn, declared under Speakers; an overlap turn names several and
// marks whose words follow with <Who nb="n"/>. For those the reader follows the
// speaking timeline: every stretch of words starts its person, and a person
// stops when their stretch is followed by someone else's, by silence, or by
// the end of the turn.

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "impexp/decimal_seconds.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/import_xml.h"
#include "impexp/person_letter.h"
#include "platform/conversions.h"

namespace {

constexpr int kStartSpeaking = 1;
constexpr int kStopSpeaking = 2;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Seconds as the transcript writes them: leading blanks, then as much of a
// decimal number as there is; no number at all reads as 0. Empty when the
// milliseconds leave the 32-bit range.
std::optional<int32_t> TimeMs(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  TDecimal seconds;
  if (ReadDecimal(text, begin, '.', seconds) == begin) return 0;
  int32_t ms = 0;
  if (!DecimalToMilliseconds(seconds, TRounding::Truncate, ms)) return std::nullopt;
  return ms;
}

std::optional<int32_t> TimeAttribute(const xmlNode* node, const char* name) {
  std::string text;
  if (!GetAttribute(node, name, text)) return std::nullopt;
  return TimeMs(text);
}

// Words that mark no speech.
bool IsSilence(const std::string& words) {
  return words.empty() || words == "GAP(OTHER)" || words == "..";
}

ee::TEvent* NewEvent(int type, int32_t time, const std::string& text, const std::string& person) {
  auto* event = new ee::TEvent;
  event->Type = type;
  event->Time = time;
  event->Text = text;
  event->Parameters.push_back({"Person", person});
  return event;
}

// A Sync with a chan attribute, read point by point.
void ReadChannelSync(TImpExp& doc, const xmlNode* sync, const std::string& chan) {
  const xmlNode* text = sync->next;
  if (!text || text->type != XML_TEXT_NODE) return;
  if (chan == "default") return;
  const std::optional<int32_t> time = TimeAttribute(sync, "time");
  if (!time) return;  // no time, or none that 32 bits hold
  TXmlString content = TakeXmlString(xmlNodeGetContent(text));
  const std::string words = Trim(ToStd(content.get()));
  // The type exists from here on, whether or not the point gives an event.
  const int type = doc.AddStandardEventType(IsSilence(words) ? kStopSpeaking : kStartSpeaking);
  int32_t channel = 0;
  try {
    channel = StrToInt(chan);
  } catch (const EConvertError&) {
    return;
  }
  if (*time < 0) return;
  // 64 bits: channel numbers near the 32-bit limits must not overflow.
  const std::string person(1, static_cast<char>((int64_t{65} + channel) & 0xFF));
  doc.InsertEvent(NewEvent(type, *time, words, person));
}

// Who is speaking, and the events that say so.
class TTimeline {
 public:
  explicit TTimeline(TImpExp& doc) : doc_(doc) {}

  // One stretch between two Syncs: at time, each person with words speaks;
  // everybody else who was speaking stops.
  void Stretch(int32_t time, const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<std::pair<std::string, std::string>> speaking;  // person, words
    for (const auto& part : parts) {
      const std::string& person = part.first;
      const std::string& words = part.second;
      if (IsSilence(words)) continue;
      auto same = std::find_if(speaking.begin(), speaking.end(),
                               [&](const auto& s) { return s.first == person; });
      if (same == speaking.end())
        speaking.push_back({person, words});
      else
        same->second += " " + words;
    }
    doc_.AddStandardEventType(speaking.empty() ? kStopSpeaking : kStartSpeaking);

    // After a turn's end, only a stretch that goes on at once continues a
    // speaker; after a pause everybody stopped at the turn's end.
    const bool gap = turn_end_ && time > *turn_end_;
    const int32_t stop_time = turn_end_ ? std::min(*turn_end_, time) : time;
    for (auto it = on_.begin(); it != on_.end();) {
      const bool goes_on = !gap && std::any_of(speaking.begin(), speaking.end(),
                                               [&](const auto& s) { return s.first == it->first; });
      if (goes_on) {
        ++it;
        continue;
      }
      Stop(it->first, std::max(it->second, stop_time));
      it = on_.erase(it);
    }
    turn_end_.reset();

    for (const auto& said : speaking) {
      const std::string& person = said.first;
      const std::string& words = said.second;
      doc_.InsertEvent(NewEvent(doc_.AddStandardEventType(kStartSpeaking), time, words, person));
      auto known =
          std::find_if(on_.begin(), on_.end(), [&](const auto& s) { return s.first == person; });
      if (known == on_.end())
        on_.push_back({person, time});
      else
        known->second = time;
    }
  }

  // A turn ended at end_time (when it says): its speakers stop there unless
  // the next stretch continues them.
  void TurnEnd(std::optional<int32_t> end_time) {
    if (end_time) turn_end_ = end_time;
  }

  // The end of the transcript stops whoever is still speaking, when the last
  // turn says where it ends.
  void Finish() {
    if (!turn_end_) return;
    for (const auto& [person, since] : on_) Stop(person, std::max(since, *turn_end_));
    on_.clear();
  }

 private:
  void Stop(const std::string& person, int32_t time) {
    doc_.InsertEvent(NewEvent(doc_.AddStandardEventType(kStopSpeaking), time, "", person));
  }

  TImpExp& doc_;
  std::vector<std::pair<std::string, int32_t>> on_;  // person speaking, and since when
  std::optional<int32_t> turn_end_;
};

// The speakers declared under Speakers, and any a turn names undeclared, in
// order of first appearance.
class TCast {
 public:
  void Declare(const std::string& id) { Letter(id); }
  std::string Letter(const std::string& id) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it != ids_.end()) return PersonLetter(static_cast<size_t>(it - ids_.begin()));
    ids_.push_back(id);
    return PersonLetter(ids_.size() - 1);
  }

 private:
  std::vector<std::string> ids_;
};

// The pieces of a stretch sit on lines of their own between the marks; a run
// of blanks that holds a line break becomes one blank, the ends are trimmed.
std::string StretchWords(const std::string& pieces) {
  std::string words;
  for (size_t i = 0; i < pieces.size();) {
    size_t j = i;
    bool line_break = false;
    while (j < pieces.size() && static_cast<unsigned char>(pieces[j]) <= 32) {
      line_break = line_break || pieces[j] == '\n' || pieces[j] == '\r';
      ++j;
    }
    if (j == i) {
      words += pieces[i++];
    } else {
      words += line_break ? std::string(" ") : pieces.substr(i, j - i);
      i = j;
    }
  }
  return Trim(words);
}

// The words that make up a stretch: text between the marks, passing over
// Event, Comment, Background and any other element.
void AppendText(const xmlNode* node, std::string& words) {
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
      node->type == XML_ENTITY_REF_NODE) {
    TXmlString content = TakeXmlString(xmlNodeGetContent(node));
    words += ToStd(content.get());
  }
}

void ReadTurn(TImpExp& doc, TTimeline& timeline, TCast& cast, const xmlNode* turn) {
  std::vector<std::string> speakers;  // letters, in the order the turn names them
  std::string ids;
  if (GetAttribute(turn, "speaker", ids)) {
    std::istringstream list(ids);
    for (std::string id; list >> id;) speakers.push_back(cast.Letter(id));
  }

  // The stretch being read: its time (unknown until a Sync gives one), the
  // words of each part so far, and the speaker of the current part.
  std::optional<int32_t> time = TimeAttribute(turn, "startTime");
  bool any_sync = false;
  bool counted = true;  // false after a Sync with chan: that stretch is the Sync's own
  std::vector<std::pair<std::string, std::string>> parts;
  int who = 0;  // index into speakers; a Who selects another
  auto open_part = [&] {
    const bool known = who >= 0 && static_cast<size_t>(who) < speakers.size();
    parts.push_back({known ? speakers[static_cast<size_t>(who)] : std::string(), ""});
  };
  auto close_stretch = [&] {
    // Before the first Sync only words count: the line break before it is
    // no silence of the turn's speaker.
    const bool has_words = std::any_of(parts.begin(), parts.end(),
                                       [](const auto& p) { return !Trim(p.second).empty(); });
    if (time && counted && (any_sync || has_words)) {
      std::vector<std::pair<std::string, std::string>> said;
      for (auto& [person, words] : parts)
        if (!person.empty()) said.push_back({person, StretchWords(words)});
      timeline.Stretch(*time, said);
    }
    parts.clear();
  };

  open_part();
  for (const xmlNode* node = turn->children; node; node = node->next) {
    if (IsElement(node, "Sync")) {
      close_stretch();
      any_sync = true;
      std::string chan;
      counted = !GetAttribute(node, "chan", chan);
      if (!counted) ReadChannelSync(doc, node, chan);
      time = TimeAttribute(node, "time");
      if (time && *time < 0) time.reset();
      open_part();
    } else if (IsElement(node, "Who")) {
      std::string nb;
      GetAttribute(node, "nb", nb);
      const int32_t number = StrToIntDef(nb, 0);
      who = number > 0 ? number - 1 : -1;
      open_part();
    } else {
      AppendText(node, parts.back().second);
    }
  }
  close_stretch();
  timeline.TurnEnd(TimeAttribute(turn, "endTime"));
}

}  // namespace

void ReadTranscriber(TImpExp& doc, TInputFile& in) {
  TXmlDoc xml = ReadForeignXml(in, "Trans");
  const xmlNode* root = xmlDocGetRootElement(xml.get());

  TCast cast;
  for (const xmlNode* list = root->children; list; list = list->next) {
    if (!IsElement(list, "Speakers")) continue;
    for (const xmlNode* s = list->children; s; s = s->next) {
      std::string id;
      if (IsElement(s, "Speaker") && GetAttribute(s, "id", id)) cast.Declare(id);
    }
  }

  TTimeline timeline(doc);
  for (const xmlNode* episode = root->children; episode; episode = episode->next) {
    if (!IsElement(episode, "Episode")) continue;
    for (const xmlNode* section = episode->children; section; section = section->next) {
      if (!IsElement(section, "Section")) continue;
      for (const xmlNode* turn = section->children; turn; turn = turn->next)
        if (IsElement(turn, "Turn")) ReadTurn(doc, timeline, cast, turn);
    }
  }
  timeline.Finish();
}

void ReadTranscriber(TImpExp& doc, const std::string& path) {
  TInputFile in(path);
  ReadTranscriber(doc, in);
}
