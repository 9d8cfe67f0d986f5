/*
 * Builds the lines sent to the Hub and codes the texts inside them. The line builders take raw
 * texts and encode every attribute value themselves, so a text encoded beforehand would be encoded
 * twice. DecodeHubText undoes EncodeHubText for any bytes, but also reads forms the encoder does
 * not write, such as hexadecimal references and named entities. The Send functions pass finished
 * lines to Client, which adds the line feed and reports failures.
 */
#include "hub/messages.h"

#include <cstdio>
#include <string>

#include "hub/client.h"
#include "platform/clock.h"

const char* const kHubDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// Parts of a hundredth are cut off, not rounded: 12349 gives 12 * 100 + 349000 / 10000 = 1234.
// Splitting off the seconds first keeps the products within 32 bits.
std::string HubTimeStamp(int32_t ticks) {
  const int32_t hundredths = (ticks / 1000) * 100 + ((ticks % 1000) * 1000) / 10000;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(hundredths));
  return text;
}

std::string EncodeHubText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&#34;";
        break;
      // Without this, a text that itself reads "&lt;" would be decoded to a less-than sign; sent
      // as "&#38;lt;" it comes back unchanged.
      case '&':
        out += "&#38;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&#60;";
        break;
      case '>':
        out += "&#62;";
        break;
      case '\\':
        out += "&#92;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 32 && c != '\t')
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        else
          out += c;
    }
  }
  return out;
}

// EncodeHubText writes a reference even for the bytes refused here, so a caller that must not send
// them has to ask first.
bool HubCanCarry(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

namespace {

// The byte a reference body (between "&" and ";") stands for, or -1.
int ReferenceByte(const std::string& body) {
  if (body == "amp") return '&';
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  if (body.size() < 2 || body[0] != '#') return -1;
  bool hex = body[1] == 'x' || body[1] == 'X';
  size_t i = hex ? 2 : 1;
  if (i >= body.size()) return -1;
  long code = 0;
  for (; i < body.size(); ++i) {
    char c = body[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    // The limit is tested after each digit, so code reaches at most 255 * 16 + 15 here and a long
    // run of digits cannot overflow it.
    code = code * (hex ? 16 : 10) + digit;
    // Texts are bytes: a reference beyond one byte has nothing to stand for.
    if (code > 255) return -1;
  }
  return static_cast<int>(code);
}

}  // namespace

std::string DecodeHubText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      // References are short; a stray ampersand is kept as it stands.
      size_t semi = text.find(';', i + 1);
      if (semi != std::string::npos && semi - i <= 12) {
        int byte = ReferenceByte(text.substr(i + 1, semi - i - 1));
        // Zero is a valid result, since "&#0;" stands for a zero byte; only -1 means no reference.
        if (byte >= 0) {
          out += static_cast<char>(byte);
          i = semi + 1;
          continue;
        }
      }
    }
    // After a failed reference only the ampersand is copied and reading resumes right behind it,
    // so "&&#34;" gives an ampersand and a double quote.
    out += text[i++];
  }
  return out;
}

std::string TimedTripleLine(const std::string& time, const std::string& object,
                            const std::string& attribute, const std::string& value) {
  return "<TimedTriple time=\"" + EncodeHubText(time) + "\" object=\"" + EncodeHubText(object) +
         "\" attribute=\"" + EncodeHubText(attribute) + "\" value=\"" + EncodeHubText(value) +
         "\"/>";
}

std::string QueryTripleLine(const std::string& object, const std::string& attribute,
                            const std::string& value) {
  return "<Triple object=\"" + EncodeHubText(object) + "\" attribute=\"" +
         EncodeHubText(attribute) + "\" value=\"" + EncodeHubText(value) + "\"/>";
}

bool SendHeader(Client& client) { return client.Send(kHubDeclaration); }

bool SendTimedTriple(Client& client, const std::string& object, const std::string& attribute,
                     const std::string& value) {
  // The tick count is read before Send runs, so time spent connecting there does not shift the
  // stamp.
  return client.Send(TimedTripleLine(HubTimeStamp(TickCount()), object, attribute, value));
}

bool SendQuery(Client& client, const std::string& object, const std::string& attribute,
               const std::string& value) {
  return client.Send("<Queries>") && client.Send(QueryTripleLine(object, attribute, value)) &&
         client.Send("</Queries>");
}
