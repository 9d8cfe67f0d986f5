#pragma once
// Owning handles for libxml2 objects. xmlFree is a variable, not a function,
// so strings need a small struct deleter.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlreader.h>

#include <memory>
#include <string>

template <auto Fn>
struct TFreeWith {
  template <class T>
  void operator()(T* p) const {
    Fn(p);
  }
};
struct TXmlStringFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};

using TXmlDoc = std::unique_ptr<xmlDoc, TFreeWith<xmlFreeDoc>>;
/// A node not (or no longer) linked into a tree.
using TXmlNode = std::unique_ptr<xmlNode, TFreeWith<xmlFreeNode>>;
using TXmlReader = std::unique_ptr<xmlTextReader, TFreeWith<xmlFreeTextReader>>;
using TXmlBuffer = std::unique_ptr<xmlBuffer, TFreeWith<xmlBufferFree>>;
using TXmlString = std::unique_ptr<xmlChar, TXmlStringFree>;

/// Takes a string the library allocated; null gives absent.
inline TXmlString TakeXmlString(xmlChar* s) { return TXmlString(s); }
inline std::string ToStd(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
inline const xmlChar* ToXml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
