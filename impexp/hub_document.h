#pragma once
// The Hub form of an event document: how its parts are named and encoded as
// timed triples (the "%s.EventGroups.Group" ... scheme), apart from the
// connection, so that the mapping can be tested and fuzzed without a server.

#include <functional>
#include <string>

#include "impexp/load_options.h"

class TImpExp;
class TTimedTriples;

/// Adds the document held by triples (named doc.DocumentName) to doc, as
/// TImpExp::LoadFromHub does with a reply. Throws EConvertError for a number
/// that does not read; what was added before stays.
void ReadHubDocument(TImpExp& doc, const TTimedTriples& triples, const TLoadOptions& options);
/// ReadHubDocument of the triples in a reply text (timedtriple elements).
void ReadHubDocumentText(TImpExp& doc, const std::string& reply, const TLoadOptions& options);

using THubTripleSink = std::function<void(const std::string& object, const std::string& attribute,
                                          const std::string& value)>;
/// Hands every triple of the document's Hub form to sink, in publishing order.
void WriteHubDocument(const TImpExp& doc, const THubTripleSink& sink);

/// The name of the Hub document a "*HUB*" path names: the text between its
/// last two backslashes ("*HUB*\notes\" is notes; "*HUB*" the empty name).
std::string HubPathDocumentName(const std::string& path);

/// Whether the Hub of doc holds a document named doc.DocumentName: the
/// group count every publish writes first. Throws the read error when the
/// Hub gives no whole answer (the client has said why on its own line).
bool HubHoldsDocument(TImpExp& doc);
