#include "impexp/import_xml.h"

#include <libxml/entities.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <unordered_map>

#include "events/error.h"

namespace {

// Entity references stay references in the tree; the readers' texts expand
// them. A few kilobytes of declarations can expand to gigabytes of text
// (quadratically or exponentially), so the total is measured first.
constexpr uint64_t kMaxExpandedText = 16u << 20;

class TExpansion {
 public:
  explicit TExpansion(const xmlDoc* doc) : doc_(doc) {}

  // Characters that the references of the whole tree expand to.
  uint64_t OfTree(const xmlNode* root) {
    uint64_t total = 0;
    for (const xmlNode* n = root; n && total <= kMaxExpandedText;) {
      if (n->type == XML_ENTITY_REF_NODE) total += OfReference(n);
      if (n->type == XML_ELEMENT_NODE) {
        for (const xmlAttr* a = n->properties; a; a = a->next) total += OfList(a->children);
      }
      // Depth first, without recursion; a reference's own children are the
      // entity, counted above.
      if (n->type == XML_ELEMENT_NODE && n->children) {
        n = n->children;
        continue;
      }
      while (n && n != root && !n->next) n = n->parent;
      if (!n || n == root) break;
      n = n->next;
    }
    return total;
  }

 private:
  uint64_t OfReference(const xmlNode* ref) {
    xmlEntity* entity = xmlGetDocEntity(doc_, ref->name);
    if (!entity) return 0;
    auto known = sizes_.find(entity);
    if (known != sizes_.end()) return known->second;
    sizes_[entity] = kMaxExpandedText + 1;  // a reference loop counts as too far
    uint64_t size = entity->children ? OfList(entity->children) : 0;
    if (!entity->children && entity->etype == XML_INTERNAL_PREDEFINED_ENTITY && entity->content)
      size = static_cast<uint64_t>(xmlStrlen(entity->content));
    sizes_[entity] = size;
    return size;
  }

  // Text of a node list as the library's string functions would build it.
  uint64_t OfList(const xmlNode* first) {
    uint64_t total = 0;
    for (const xmlNode* n = first; n && total <= kMaxExpandedText; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content) total += static_cast<uint64_t>(xmlStrlen(n->content));
      } else if (n->type == XML_ENTITY_REF_NODE) {
        total += OfReference(n);
      } else if (n->type == XML_ELEMENT_NODE) {
        total += OfList(n->children);
      }
    }
    return total;
  }

  const xmlDoc* doc_;
  std::unordered_map<const xmlEntity*, uint64_t> sizes_;
};

}  // namespace

bool ExpandsTooFar(const xmlDoc* doc, const xmlNode* node) {
  return TExpansion(doc).OfTree(node) > kMaxExpandedText;
}

namespace {

// What the watch in force has seen, and where reports went before it.
bool g_out_of_memory = false;
xmlGenericErrorFunc g_forward = nullptr;

void WatchReport(void* context, const char* format, ...) {
  // The library records an error as its last before it reports it.
  const xmlError* error = xmlGetLastError();
  if (error && error->code == XML_ERR_NO_MEMORY) g_out_of_memory = true;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_forward(context, "%s", text);
}

}  // namespace

// What a watch that ended before this one saw is no concern of this one: only
// a watch that encloses it keeps what it had seen.
TXmlErrorWatch::TXmlErrorWatch()
    : previous_(xmlGenericError),
      previous_context_(xmlGenericErrorContext),
      previous_seen_(previous_ == WatchReport && g_out_of_memory) {
  if (previous_ != WatchReport) g_forward = previous_;
  g_out_of_memory = false;
  xmlSetGenericErrorFunc(previous_context_, WatchReport);
}

TXmlErrorWatch::~TXmlErrorWatch() {
  xmlSetGenericErrorFunc(previous_context_, previous_);
  g_out_of_memory = g_out_of_memory || previous_seen_;
}

TXmlDoc ParseXml(TInputFile& in, int options) {
  in.Rewind();
  TXmlErrorWatch watch;
  TXmlDoc doc(xmlReadIO(&TInputFile::XmlRead, nullptr, &in, in.Path().c_str(), nullptr,
                        options | XML_PARSE_NONET));
  in.ThrowPending();
  if (g_out_of_memory) throw std::bad_alloc();
  return doc;
}

TXmlReader StreamXml(TInputFile& in, int options) {
  in.Rewind();
  TXmlReader reader(xmlReaderForIO(&TInputFile::XmlRead, nullptr, &in, in.Path().c_str(), nullptr,
                                   options | XML_PARSE_NONET));
  if (!reader) ThrowParseFailure(in);
  return reader;
}

void ThrowParseFailure(TInputFile& in) {
  in.ThrowPending();
  if (g_out_of_memory) throw std::bad_alloc();
  throw TError("Could not open file!");
}

TXmlDoc ReadForeignXml(TInputFile& in, const char* root_name) {
  // No XML_PARSE_DTDLOAD, XML_PARSE_NOENT or XML_PARSE_DTDVALID: a DOCTYPE
  // naming a missing trans-14.dtd is only a name, and external entities stay
  // unread references.
  TXmlDoc doc = ParseXml(in, 0);
  if (!doc) ThrowParseFailure(in);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) throw TError("Empty document!");
  if (xmlStrcmp(root->name, ToXml(root_name)) != 0) throw TError("Document of the wrong type!");
  if (ExpandsTooFar(doc.get(), root)) throw TError("Document expands too far!");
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
