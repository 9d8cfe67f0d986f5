#pragma once
// The lines the system sends to the Hub server (declaration, timed triples,
// queries) and the reference coding of texts on the wire. The wire protocol is
// described in docs/hub_protocol.md.

#include <cstdint>
#include <string>

class Client;

/// The XML declaration that opens every exchange.
extern const char* const kHubDeclaration;

/// Hundredths of a second of a millisecond tick count, as the time attribute
/// of a timed-triple line prints it.
std::string HubTimeStamp(int32_t ticks);

/// Encodes the characters that would break a quoted XML value or the line
/// protocol (" & < > ' \ LF CR, and the control characters XML cannot hold,
/// NUL included) as numeric character references.
std::string EncodeHubText(const std::string& text);
/// Whether the Hub can keep text: no control character but tab, line feed
/// and carriage return (XML holds no other, not even as a reference, and a
/// zero byte ends a C string on many peers).
bool HubCanCarry(const std::string& text);
/// Decodes numeric character references and the five predefined entities;
/// a reference that is malformed or beyond one byte stays as it is.
std::string DecodeHubText(const std::string& text);

/// "<TimedTriple time=... object=... attribute=... value=.../>", texts encoded.
std::string TimedTripleLine(const std::string& time, const std::string& object,
                            const std::string& attribute, const std::string& value);
/// "<Triple object=... attribute=... value=.../>", patterns encoded.
std::string QueryTripleLine(const std::string& object, const std::string& attribute,
                            const std::string& value);

bool SendHeader(Client& client);
/// One timed-triple line stamped with the tick counter now.
bool SendTimedTriple(Client& client, const std::string& object, const std::string& attribute,
                     const std::string& value);
/// "<Queries>", the Triple line, "</Queries>"; stops after the first failed line.
bool SendQuery(Client& client, const std::string& object, const std::string& attribute,
               const std::string& value);
