// The AVEvents writer. Element texts go in as text, never as markup, so any
// value reads back as written. A regular file (or a name where nothing is
// yet) is written beside the target under a temporary name and renamed over
// it only when it is complete: a failed save leaves the old file as it was.
// A device or a pipe is written straight through (platform/save_target.h).

#include <fcntl.h>
#include <libxml/chvalid.h>
#include <libxml/xmlerror.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/xml_handles.h"
#include "platform/conversions.h"
#include "platform/save_target.h"
#include "platform/shortcuts.h"

namespace {

[[noreturn]] void CannotWrite() { throw TError("Could not write xml document!"); }
[[noreturn]] void CannotHold() { throw TError("Text cannot be saved as XML!"); }

// The character of the UTF-8 sequence that begins at bytes[0] (n bytes
// left), with its length; -1 where no sequence begins or the sequence is
// longer than its character needs. (libxml2's xmlGetUTF8Char takes the longer
// forms: "\xC0\xAF" would be written as a slash.)
long NextUtf8(const unsigned char* bytes, size_t n, size_t* length) {
  const unsigned char c = bytes[0];
  if (c < 0x80) {
    *length = 1;
    return c;
  }
  // The lead byte gives the length, its own bits of the character and the
  // least character that needs that many bytes.
  size_t len = 4;
  long code = c & 0x07;
  long least = 0x10000;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    code = c & 0x1F;
    least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    code = c & 0x0F;
    least = 0x800;
  } else if ((c & 0xF8) != 0xF0) {
    return -1;
  }
  if (len > n) return -1;
  for (size_t k = 1; k < len; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return -1;
    code = (code << 6) | (bytes[k] & 0x3F);
  }
  if (code < least) return -1;
  *length = len;
  return code;
}

// The file is UTF-8. A text that is not UTF-8 holds 8-bit characters of
// ISO-8859-1 (the Hub's declared character set); libxml2 would write such
// bytes as wrong characters or drop them, so they are written as the
// characters they stand for. A text with a character XML cannot hold (a
// control character other than tab, line feed and carriage return, a NUL,
// U+FFFE, U+FFFF, a surrogate) has no form in the file at all: libxml2 would
// drop the rest of the text with no more than a remark. Such a text gives
// false.
bool AsUtf8(const std::string& text, std::string* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  bool holdable = true;
  size_t i = 0;
  while (i < n) {
    size_t length;
    const long c = NextUtf8(bytes + i, n - i, &length);
    if (c < 0) break;  // not UTF-8
    if (!xmlIsCharQ(c)) holdable = false;
    i += length;
  }
  if (i == n) {
    *out = text;
    return holdable;
  }
  out->clear();
  out->reserve(n * 2);
  for (size_t k = 0; k < n; ++k) {
    const unsigned char c = bytes[k];
    if (!xmlIsChar_ch(c)) return false;  // xmlIsCharQ below 256
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// A text as the file holds it; refuses the save when XML cannot hold it.
std::string XmlText(const std::string& text) {
  std::string out;
  if (!AsUtf8(text, &out)) CannotHold();
  return out;
}

// Names that XML does not allow as element or attribute names cannot be
// written without making the whole file unreadable; such parameters are left
// out. "xmlns" would be read back as a namespace declaration, not a value.
bool WritableName(const std::string& name, bool attribute) {
  if (attribute && name == "xmlns") return false;
  std::string xml;
  return AsUtf8(name, &xml) && xmlValidateNCName(ToXml(xml.c_str()), 0) == 0;
}

class TTreeWriter {
 public:
  xmlNode* Child(xmlNode* parent, const char* name, const std::string& text) {
    xmlNode* node = xmlNewTextChild(parent, nullptr, ToXml(XmlText(name).c_str()),
                                    ToXml(XmlText(text).c_str()));
    if (!node) CannotWrite();
    return node;
  }
  xmlNode* Child(xmlNode* parent, const char* name, int64_t value) {
    return Child(parent, name, IntToStr(value));
  }
  xmlNode* Empty(xmlNode* parent, const char* name) {
    xmlNode* node = xmlNewChild(parent, nullptr, ToXml(name), nullptr);
    if (!node) CannotWrite();
    return node;
  }
  void Attribute(xmlNode* node, const std::string& name, const std::string& value) {
    if (!xmlSetProp(node, ToXml(XmlText(name).c_str()), ToXml(XmlText(value).c_str())))
      CannotWrite();
  }
  /// An empty Parameters element with one attribute per parameter.
  void ParameterAttributes(xmlNode* parent, const TParameters& parameters) {
    xmlNode* node = Empty(parent, "Parameters");
    for (const auto& p : parameters)
      if (WritableName(p.Name, true)) Attribute(node, p.Name, p.Value);
  }
};

void BuildTree(const TImpExp& doc, xmlNode* root) {
  TTreeWriter w;
  xmlNode* groups = w.Empty(root, "EventGroups");
  for (size_t i = 0; i < doc.EventGroups.size(); ++i) {
    const auto& g = doc.EventGroups[i];
    xmlNode* node = w.Empty(groups, "Group");
    w.Child(node, "ID", static_cast<int64_t>(i));
    w.Child(node, "Name", g.Name);
    w.Child(node, "Meaning", g.Meaning);
    w.Child(node, "Enabled", g.Enabled ? "1" : "0");
  }

  xmlNode* types = w.Empty(root, "EventTypes");
  for (size_t i = 0; i < doc.EventTypes.size(); ++i) {
    const auto& t = doc.EventTypes[i];
    xmlNode* node = w.Empty(types, "Type");
    w.Child(node, "ID", static_cast<int64_t>(i));
    w.Child(node, "Name", t.Name);
    if (t.Key != 0) w.Child(node, "Key", ShortCutToText(t.Key));
    if (t.Group >= 0 && t.GroupIndex >= 0) {
      w.Child(node, "Group", t.Group);
      w.Child(node, "GroupIndex", t.GroupIndex);
    }
    w.Child(node, "Offset", t.Offset);
    if (!t.Parameters.empty()) w.ParameterAttributes(node, t.Parameters);
    for (const auto& k : t.SecondaryKeys) {
      xmlNode* secondary = w.Empty(node, "Secondary");
      w.Child(secondary, "Key", ShortCutToText(k.Key));
      w.Child(secondary, "Offset", k.Offset);
      if (!k.Parameters.empty()) w.ParameterAttributes(secondary, k.Parameters);
    }
  }

  xmlNode* file = w.Empty(root, "File");
  for (const auto& s : doc.Sources) {
    xmlNode* node = w.Child(file, "Source", s.FileName);
    if (s.Camera >= 0) w.Attribute(node, "Camera", IntToStr(s.Camera));
    if (s.Offset != 0) w.Attribute(node, "Offset", IntToStr(s.Offset));
    if (s.Width != 0) w.Attribute(node, "Width", IntToStr(s.Width));
    if (s.Height != 0) w.Attribute(node, "Height", IntToStr(s.Height));
    if (s.Rate != 1 || s.Scale != 1) {
      // Held unsigned, written as the 32-bit integers the reader takes back.
      w.Attribute(node, "Rate", IntToStr(static_cast<int32_t>(s.Rate)));
      w.Attribute(node, "Scale", IntToStr(static_cast<int32_t>(s.Scale)));
    }
    if (s.Length != 0) w.Attribute(node, "Length", IntToStr(s.Length));
    if (s.Loop != 0) w.Attribute(node, "Loop", IntToStr(s.Loop));
  }
  w.Child(file, "TimeFormat", doc.TimeFormat ? "Frames" : "Milliseconds");
}

// One Event element of the File, apart from the tree: the events are written
// one at a time, so the save holds one event's nodes, not every event's
// (about 1 KB of nodes each).
TXmlNode EventNode(xmlDoc* tree, const ee::TEvent& e) {
  TXmlNode node(xmlNewDocNode(tree, nullptr, ToXml("Event"), nullptr));
  if (!node) CannotWrite();
  TTreeWriter w;
  w.Child(node.get(), "ID", e.Type);
  w.Child(node.get(), "Time", e.Time);
  w.Child(node.get(), "Text", e.Text);
  if (!e.Parameters.empty()) {
    xmlNode* params = w.Empty(node.get(), "Parameters");
    for (const auto& p : e.Parameters)
      if (WritableName(p.Name, false)) w.Child(params, p.Name.c_str(), p.Value);
  }
  return node;
}

// The text libxml2 saves for the whole tree (with true) or the subtree at
// node: indented, without an encoding declaration, every character outside
// ASCII as a character reference.
std::string Serialized(xmlDoc* tree, xmlNode* node) {
  TXmlBuffer buffer(xmlBufferCreate());
  if (!buffer) CannotWrite();
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), nullptr, XML_SAVE_FORMAT);
  if (!save) CannotWrite();
  // The serializer reports what it cannot write (and goes on without it)
  // only as the library's last error.
  xmlResetLastError();
  const long saved = node ? xmlSaveTree(save, node) : xmlSaveDoc(save, tree);
  const int closed = xmlSaveClose(save);  // flushes into the buffer
  const xmlError* error = xmlGetLastError();
  if (saved < 0 || closed < 0 || (error && error->level >= XML_ERR_ERROR)) CannotWrite();
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
}

// The text between head and tail, which the text must begin and end with.
std::string Between(const std::string& text, const std::string& head, const std::string& tail) {
  if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    CannotWrite();
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

// Writes the document as libxml2 saves a whole tree. The tree holds all but
// the events; they are built and written a batch at a time inside a shell
// of the document's root and File, so the save holds a batch's nodes, not
// every event's (about 1 KB of nodes each), and the bytes are libxml2's.
void SaveDocument(const TImpExp& doc, xmlDoc* tree, TFileSave& save) {
  const std::string kEnd = "  </File>\n</AVEvents>\n";
  if (!save.Write(Between(Serialized(tree, nullptr), "", kEnd))) CannotWrite();

  TXmlDoc shell(xmlNewDoc(ToXml("1.0")));
  if (!shell) CannotWrite();
  xmlNode* root = xmlNewDocNode(shell.get(), nullptr, ToXml("AVEvents"), nullptr);
  if (!root) CannotWrite();
  xmlDocSetRootElement(shell.get(), root);
  xmlNode* file = xmlNewChild(root, nullptr, ToXml("File"), nullptr);
  if (!file) CannotWrite();
  constexpr size_t kBatch = 256;
  for (size_t first = 0; first < doc.Events.size(); first += kBatch) {
    const size_t last = std::min(doc.Events.size(), first + kBatch);
    for (size_t i = first; i < last; ++i)
      if (!xmlAddChild(file, EventNode(shell.get(), *doc.Events[i]).release())) CannotWrite();
    const std::string text = Serialized(shell.get(), root);
    xmlFreeNodeList(file->children);
    file->children = file->last = nullptr;
    if (!save.Write(Between(text, "<AVEvents>\n  <File>\n", "\n  </File>\n</AVEvents>") + "\n"))
      CannotWrite();
  }
  if (!save.Write(kEnd)) CannotWrite();
}

}  // namespace

bool XmlCanHoldText(const std::string& text) {
  std::string out;
  return AsUtf8(text, &out);
}

void WriteAVEvents(const TImpExp& doc, const std::string& path) {
  TXmlDoc tree(xmlNewDoc(ToXml("1.0")));
  if (!tree) throw TError("Could not create xml document!");
  xmlNode* root = xmlNewDocNode(tree.get(), nullptr, ToXml("AVEvents"), nullptr);
  if (!root) throw TError("Could not create root node!");
  xmlDocSetRootElement(tree.get(), root);
  BuildTree(doc, root);
  // The events are built as they are written: their texts are checked
  // first, so that a text XML cannot hold refuses the save before anything
  // reaches a pipe or a device.
  std::string scratch;
  for (const ee::TEvent* e : doc.Events) {
    bool holdable = AsUtf8(e->Text, &scratch);
    for (const auto& p : e->Parameters)
      holdable = holdable && (!WritableName(p.Name, false) || AsUtf8(p.Value, &scratch));
    if (!holdable) CannotHold();
  }

  // A Replace or a WriteThrough; the save's own checks refuse the rest.
  TFileSave save(path);
  if (!save.Opened()) CannotWrite();
  SaveDocument(doc, tree.get(), save);
  if (!save.Commit()) CannotWrite();
}
