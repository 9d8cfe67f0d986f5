#pragma once
// SSXMLParser: the lenient scanner of Hub server replies. Not an XML parser:
// it finds elements and quoted attribute values by scanning text, aware of
// quoted strings and backslash escapes, and matches names without regard to
// letter case (the held text is lower-cased outside quoted strings).
//
// The scanner is fed text: chunks are appended with Feed, which carries the
// scanning state across chunks, so reading a reply is linear in its size.

#include <cstddef>
#include <string>
#include <string_view>

class Client;

class SSXMLParser {
 public:
  /// The most a reply read from a client may hold: a document's triples come
  /// to far less, and a peer that never sends the end marker must not take
  /// all memory.
  static constexpr size_t kMaxReply = size_t{1} << 30;

  /// Reads one whole reply from the client, up to "<uptodate/>", then
  /// consumes the two header elements (reporting on the client when they are
  /// not the XML declaration and updates) and holds what follows them. A
  /// closed connection, the client's receive time-out or more than max_reply
  /// bytes before the marker are reported on the client and leave the reply
  /// incomplete (see Complete), its headers unchecked.
  explicit SSXMLParser(Client& client, size_t max_reply = kMaxReply);
  /// Holds text, lower-cased outside quotes.
  explicit SSXMLParser(const std::string& text = std::string());

  /// Appends a chunk, lower-casing it in the scanning state where the held
  /// text ends.
  void Feed(const std::string& chunk);
  /// Whether "<uptodate/>" stands outside quotes in the text fed so far; each
  /// call scans only what arrived since the previous one.
  bool EndMarkerFound();

  /// Lower-cases the whole held text outside quoted strings, in place.
  void LowerCase();
  /// Position of needle in the held text, outside quotes and not starting at
  /// white space, from `from` up to (not including) `to` (-1: the end); -1
  /// when not found.
  long Find(const std::string& needle, long from = 0, long to = -1,
            bool start_in_quotes = false) const;
  /// The next element, "<" to ">" inclusive, consumed together with the text
  /// before it; empty (and nothing consumed) when no complete element is held.
  std::string NextElement();
  std::string HeldText() const { return text_.substr(start_); }
  /// Whether a reply read from a client arrived whole, up to its end marker
  /// (always true for a parser made from a text).
  bool Complete() const { return complete_; }
  /// Whether a reply read from a client began with the XML declaration and
  /// the updates element (always true for a parser made from a text).
  bool HeadersRead() const { return headers_read_; }

  static std::string ElementName(const std::string& element);
  /// The raw text of the quoted value after key (such as "value="), escapes
  /// kept; empty when the element has no such key.
  static std::string AttributeValue(const std::string& element, const std::string& key);
  /// The same where end is the element's TagEnd, so that several keys of
  /// one element cost one search for the end of its tag.
  static std::string AttributeValue(const std::string& element, const std::string& key, long end);
  /// Where the tag of element ends: its first ">" outside quotes, else its size.
  static long TagEnd(const std::string& element);
  /// Find over any text, as the member Find does over the held text.
  static long FindIn(std::string_view text, const std::string& needle, long from = 0, long to = -1,
                     bool start_in_quotes = false);

  enum class TScan { Normal, Escaped, Quoted, QuotedEscaped };

 private:
  std::string_view Held() const { return std::string_view(text_).substr(start_); }

  std::string text_;
  size_t start_ = 0;  // the held text is text_ from here on
  // Where lower-casing and the end-marker search stopped, and in which state.
  size_t lower_pos_ = 0;
  TScan lower_state_ = TScan::Normal;
  size_t marker_pos_ = 0;
  TScan marker_state_ = TScan::Normal;
  bool complete_ = true;
  bool headers_read_ = true;
};
