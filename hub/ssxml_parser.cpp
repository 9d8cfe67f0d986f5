/*
 * Turns the raw text of a Hub reply into elements and attribute values with a four-state scan over
 * quotes and backslash escapes. The client constructor receives chunks, feeds them into one
 * growing text and looks for the end marker after each, then takes off two header elements.
 * Callers go on with NextElement, which moves start_ forward over the text and returns copies; the
 * static functions then pick those copies apart. Lower-casing and the marker search each keep
 * their own position and state, so neither rescans old text when a chunk arrives.
 */
#include "hub/ssxml_parser.h"

#include <cctype>

#include "hub/client.h"

namespace {

const char kEndMarker[] = "<uptodate/>";

// One step of the scanning states for character c; true when c is outside
// quotes and not escaped (the characters that can be lower-cased or matched).
bool Step(SSXMLParser::TScan& state, char c) {
  using S = SSXMLParser::TScan;
  switch (state) {
    case S::Normal:
      if (c == '\\')
        state = S::Escaped;
      else if (c == '"')
        state = S::Quoted;
      else
        return true;
      // The backslash or quote that changes the state is itself reported as not matchable, so it
      // is neither lower-cased nor taken as the start of a marker.
      return false;
    case S::Escaped:
      state = S::Normal;
      return false;
    case S::Quoted:
      if (c == '\\')
        state = S::QuotedEscaped;
      else if (c == '"')
        state = S::Normal;
      return false;
    case S::QuotedEscaped:
      state = S::Quoted;
      return false;
  }
  return false;
}

// Leaves pos at the end of the text and state as it stands there, so a later call can go on in the
// middle of a quoted string or right after a backslash.
void LowerFrom(std::string& text, size_t& pos, SSXMLParser::TScan& state) {
  for (; pos < text.size(); ++pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    // Step comes first in the condition because it must see every character to keep the state
    // right, even those that need no lower-casing.
    if (Step(state, text[pos]) && c > 32) text[pos] = static_cast<char>(std::tolower(c));
  }
}

// The question mark counts as part of a name, so "<?xml" yields "?xml"; the slash does not, so
// "</updates>" yields "updates".
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ':' || c == '?' || c == '!';
}

}  // namespace

SSXMLParser::SSXMLParser(const std::string& text) : text_(text) { LowerCase(); }

SSXMLParser::SSXMLParser(Client& client, size_t max_reply) {
  while (!EndMarkerFound()) {
    std::string chunk = client.Receive();
    if (chunk.empty()) {
      client.ReportError(client.LastReceiveEnd() == Client::TReceiveEnd::TimedOut
                             ? "Hub server did not answer in time"
                             : "Hub server closed the connection");
      complete_ = false;
      return;
    }
    // The subtraction cannot wrap, since this check has kept the held size within max_reply on
    // each earlier pass. With a limit of 40 and 30 bytes held, a chunk of 19 is refused because
    // only 10 are left.
    if (chunk.size() > max_reply - (text_.size() - start_)) {
      client.ReportError("Hub server reply is longer than " + std::to_string(max_reply) + " bytes");
      complete_ = false;
      return;
    }
    Feed(chunk);
  }
  // The elements are lower-cased already, as all text fed is.
  if (ElementName(NextElement()) != "?xml") {
    client.ReportError("Can't read Hub server XML header.");
    headers_read_ = false;
  }
  // A wrong first element has been consumed too, so this looks at the second one in either case
  // and both reports can appear for one reply.
  if (ElementName(NextElement()) != "updates") {
    client.ReportError("Can't read Hub server updates header.");
    headers_read_ = false;
  }
}

void SSXMLParser::Feed(const std::string& chunk) {
  text_ += chunk;
  // Lower-casing must come before the marker search, which compares with a lower-case marker;
  // "<UPTODATE/>" is found only because of this.
  LowerFrom(text_, lower_pos_, lower_state_);
}

bool SSXMLParser::EndMarkerFound() {
  const size_t n = sizeof kEndMarker - 1;
  for (; marker_pos_ < text_.size(); ++marker_pos_) {
    const char c = text_[marker_pos_];
    if (marker_state_ == TScan::Normal && static_cast<unsigned char>(c) <= 32) continue;
    // A character for which Step returns true leaves the state Normal. Stepping over the same
    // character again, after the early return below left marker_pos_ on it, therefore changes
    // nothing.
    if (!Step(marker_state_, c)) continue;
    // A candidate start outside quotes: when the marker does not fit yet,
    // look here again once more text has arrived.
    if (text_.size() - marker_pos_ < n) return false;
    // marker_pos_ stays on the marker once it is found, so a further call returns true at once.
    if (text_.compare(marker_pos_, n, kEndMarker) == 0) return true;
  }
  return false;
}

void SSXMLParser::LowerCase() {
  // Starting in Normal is right because start_ is either the beginning of the text or just behind
  // a ">" found outside quotes.
  size_t pos = start_;
  TScan state = TScan::Normal;
  LowerFrom(text_, pos, state);
  lower_pos_ = pos;
  lower_state_ = state;
}

// The limit `to` bounds only where a match may start: the needle may run past it, as long as it
// fits in the text. Positions are relative to the given text, so those from Find count from
// start_.
long SSXMLParser::FindIn(std::string_view text, const std::string& needle, long from, long to,
                         bool start_in_quotes) {
  const long size = static_cast<long>(text.size());
  const long end = (to < 0 || to > size) ? size : to;
  // A quote as needle is matched at opening and closing quotes alike, which the ordinary
  // comparison never reaches. In ab"c" it is found at 2, or at 4 when the search starts at 3
  // inside the quotes.
  const bool quote_needle = needle == "\"";
  // The states of Step, spelled out: this search runs several times over
  // every element of a reply, and through Step it takes twice as long.
  TScan state = start_in_quotes ? TScan::Quoted : TScan::Normal;
  for (long pos = from < 0 ? 0 : from; pos < end; ++pos) {
    const char c = text[pos];
    switch (state) {
      case TScan::Normal:
        if (static_cast<unsigned char>(c) <= 32) break;
        if (c == '\\') {
          state = TScan::Escaped;
        } else if (c == '"') {
          if (quote_needle) return pos;
          state = TScan::Quoted;
        } else {
          // Later positions leave even less room, so the search can end here.
          if (static_cast<long>(needle.size()) > size - pos) return -1;
          if (!needle.empty() && c != needle[0]) break;  // the cheap test first
          if (text.compare(pos, needle.size(), needle) == 0) return pos;
        }
        break;
      case TScan::Escaped:
        state = TScan::Normal;
        break;
      case TScan::Quoted:
        if (c == '\\') {
          state = TScan::QuotedEscaped;
        } else if (c == '"') {
          if (quote_needle) return pos;
          state = TScan::Normal;
        }
        break;
      case TScan::QuotedEscaped:
        state = TScan::Quoted;
        break;
    }
  }
  return -1;
}

long SSXMLParser::Find(const std::string& needle, long from, long to, bool start_in_quotes) const {
  return FindIn(Held(), needle, from, to, start_in_quotes);
}

std::string SSXMLParser::NextElement() {
  const long left = Find("<");
  // The search for ">" starts at "<", so a stray ">" in the text before the element is not taken
  // for its end.
  const long right = Find(">", left < 0 ? 0 : left);
  // A missing ">" gives right = -1, which the second test covers. start_ is untouched then, so the
  // unfinished element stays held.
  if (left < 0 || left >= right) return std::string();
  std::string element = text_.substr(start_ + left, right - left + 1);
  // In junk <a v="x>y"/> left is 5 and right is 16: the element has 12 characters and start_
  // advances by 17.
  start_ += right + 1;
  return element;
}

std::string SSXMLParser::ElementName(const std::string& element) {
  size_t i = 0;
  while (i < element.size() && !IsNameChar(element[i])) ++i;
  size_t j = i;
  while (j < element.size() && IsNameChar(element[j])) ++j;
  if (j >= element.size()) return std::string();  // no character ends the name
  return element.substr(i, j - i);
}

long SSXMLParser::TagEnd(const std::string& element) {
  const long end = FindIn(element, ">");
  return end < 0 ? static_cast<long>(element.size()) : end;
}

std::string SSXMLParser::AttributeValue(const std::string& element, const std::string& key) {
  return AttributeValue(element, key, TagEnd(element));
}

std::string SSXMLParser::AttributeValue(const std::string& element, const std::string& key,
                                        long end) {
  const long start = FindIn(element, key, 0, end);
  if (start < 0) return std::string();
  // Steps over an escaped pair as a whole on the way to the opening quote. When no quote comes
  // before end, i is at or past end and the value stays empty.
  long i = start;
  while (i < end && element[i] != '"') i += element[i] == '\\' ? 2 : 1;
  std::string value;
  for (++i; i < end; ++i) {
    const char c = element[i];
    if (c == '"') break;
    value += c;
    // The character after a backslash is taken along unseen, so an escaped quote does not end the
    // value.
    if (c == '\\' && i + 1 < end) value += element[++i];
  }
  return value;
}
