#pragma once
// Opening the foreign XML files (Transcriber transcripts, ANVIL annotations).
// They come from other tools and other people: reading one never opens a DTD,
// an external entity or the network, whatever the file declares.

#include <string>

#include "impexp/xml_handles.h"

/// Parses path and checks that its root element is named root_name. Throws
/// TError "Could not open file!", "Empty document!", "Document of the wrong
/// type!" or "Document expands too far!". Encodings are libxml2's: texts of
/// the tree are UTF-8.
TXmlDoc ReadForeignXml(const std::string& path, const char* root_name);

/// True when the entity references in the tree under node (attribute values
/// included) would expand to more than 16 MiB of text. References stay
/// references in a tree parsed without entity substitution; the library's
/// text functions expand them, quadratically in time for repeated ones.
bool ExpandsTooFar(const xmlDoc* doc, const xmlNode* node);

/// True when node is an element named name.
bool IsElement(const xmlNode* node, const char* name);

/// The attribute's value; false when the element has no such attribute.
bool GetAttribute(const xmlNode* node, const char* name, std::string& value);
