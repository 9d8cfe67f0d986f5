#pragma once
// Opening the foreign XML files (Transcriber transcripts, ANVIL annotations).
// They come from other tools and other people: reading one never opens a DTD,
// an external entity or the network, whatever the file declares.

#include <string>

#include "impexp/input_file.h"
#include "impexp/xml_handles.h"

/// libxml2 is handed the open file, never a path or URL, and parses with
/// XML_PARSE_NONET added to options: it opens nothing by itself (no network, no
/// compressed file it would unpack without a limit). Both rewind in first.
/// ParseXml gives null for a file that is not well-formed XML; StreamXml gives
/// a reader whose failures go to ThrowParseFailure.
TXmlDoc ParseXml(TInputFile& in, int options);
TXmlReader StreamXml(TInputFile& in, int options);

/// While it lives, libxml2's reports go where they went before, and one
/// that says memory ran out is noted for ThrowParseFailure (the library's
/// last error is only the last of several). ParseXml keeps one itself; a
/// StreamXml reader is read under one.
class TXmlErrorWatch {
 public:
  TXmlErrorWatch();
  ~TXmlErrorWatch();
  TXmlErrorWatch(const TXmlErrorWatch&) = delete;
  TXmlErrorWatch& operator=(const TXmlErrorWatch&) = delete;

 private:
  xmlGenericErrorFunc previous_;
  void* previous_context_;
  bool previous_seen_;
};

/// After a libxml2 call on in failed: the input's own read error when it had
/// one, std::bad_alloc when libxml2 ran out of memory, else TError "Could not
/// open file!" (not well-formed XML).
[[noreturn]] void ThrowParseFailure(TInputFile& in);

/// Parses in and checks that its root element is named root_name. Throws
/// TError "Could not open file!", "Empty document!", "Document of the wrong
/// type!" or "Document expands too far!". Encodings are libxml2's: texts of
/// the tree are UTF-8.
TXmlDoc ReadForeignXml(TInputFile& in, const char* root_name);

/// True when the entity references in the tree under node (attribute values
/// included) would expand to more than 16 MiB of text. References stay
/// references in a tree parsed without entity substitution; the library's
/// text functions expand them, quadratically in time for repeated ones.
bool ExpandsTooFar(const xmlDoc* doc, const xmlNode* node);

/// True when node is an element named name.
bool IsElement(const xmlNode* node, const char* name);

/// The attribute's value; false when the element has no such attribute.
bool GetAttribute(const xmlNode* node, const char* name, std::string& value);
