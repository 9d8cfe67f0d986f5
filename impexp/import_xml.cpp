#include "impexp/import_xml.h"

#include "events/error.h"

TXmlDoc ReadForeignXml(const std::string& path, const char* root_name) {
  // No XML_PARSE_DTDLOAD, XML_PARSE_NOENT or XML_PARSE_DTDVALID: a DOCTYPE
  // naming a missing trans-14.dtd is only a name, and external entities stay
  // unread references.
  TXmlDoc doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
  if (!doc) throw TError("Could not open file!");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) throw TError("Empty document!");
  if (xmlStrcmp(root->name, ToXml(root_name)) != 0) throw TError("Document of the wrong type!");
  return doc;
}

bool IsElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, ToXml(name)) == 0;
}

bool GetAttribute(const xmlNode* node, const char* name, std::string& value) {
  TXmlString text = TakeXmlString(xmlGetProp(node, ToXml(name)));
  if (!text) return false;
  value = ToStd(text.get());
  return true;
}
