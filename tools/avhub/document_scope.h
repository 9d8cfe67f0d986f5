#pragma once
// Which triples of an avhub store make up one event document. A document N
// is the objects N.EventGroups.Group, N.EventTypes.Type, N.Sources,
// N.Sources.Source and N.Events.Event, and the numbered members of the four
// collections (N.Events.Event.0 ...), as docs/hub_protocol.md names them. A
// publish sends the whole document, so a batch that holds every collection's
// "Count" and the sources' "TimeFormat" of N replaces document N.

#include <string>
#include <vector>

#include "tools/avhub/hub_store.h"

/// The names of the documents the batch publishes whole, each once.
std::vector<std::string> WholeDocumentsIn(const std::vector<THubTriple>& batch);
/// Whether object is one of document n's objects. Another document whose
/// name begins with n (n.v2, say) has objects of its own, never n's.
bool IsDocumentObject(const std::string& object, const std::string& n);
