// The AVEvents reader. A file is read with libxml2's streaming reader, one
// element of the big File section at a time, whenever its layout allows it
// (sections in reading order, and in File the sources, and a time unit of
// frames, before the first event, as the writer writes them); any other layout is
// read again from the start as a whole tree. Either way the file is read into
// a staging document that replaces the caller's tables only when the whole
// file was read, so a file that turns out malformed at its end changes nothing.

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/import_xml.h"
#include "impexp/input_file.h"
#include "impexp/load_options.h"
#include "impexp/xml_handles.h"
#include "platform/conversions.h"
#include "platform/release_memory.h"
#include "platform/shortcuts.h"

namespace {

// libxml2's defaults; the network is refused wherever a file is parsed.
constexpr int kParseOptions = 0;

/// Thrown by the streaming pass when the file's layout needs the tree.
struct TNeedTree {};

using TTable = std::vector<TImpExp::TID_Translate>;
using TText = std::optional<std::string>;

const xmlNode* FirstChild(const xmlNode* node, const char* name) {
  for (const xmlNode* c = node->children; c; c = c->next)
    if (IsElement(c, name)) return c;
  return nullptr;
}

/// The text content with entities substituted; none for an element without children.
TText Content(const xmlNode* node) {
  if (!node->children) return std::nullopt;
  // One plain text child, the usual case, holds the whole text already.
  const xmlNode* only = node->children;
  if (!only->next && only->type == XML_TEXT_NODE)
    return std::string(reinterpret_cast<const char*>(only->content ? only->content : ToXml("")));
  TXmlString s = TakeXmlString(xmlNodeListGetString(node->doc, node->children, 1));
  if (!s) return std::nullopt;
  return ToStd(s.get());
}

/// Text of the first child element named name: none when there is no such
/// child, empty when the child has no content.
TText ChildText(const xmlNode* node, const char* name) {
  const xmlNode* child = FirstChild(node, name);
  if (!child) return std::nullopt;
  return Content(child).value_or("");
}

TText Attribute(const xmlNode* node, const char* name) {
  TXmlString s = TakeXmlString(xmlGetProp(node, ToXml(name)));
  if (!s) return std::nullopt;
  return ToStd(s.get());
}

/// One parameter per attribute, in document order, empty values included.
void AttributesAsParameters(const xmlNode* node, TParameters& out) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    TXmlString value = TakeXmlString(xmlNodeListGetString(node->doc, a->children, 1));
    out.push_back({ToStd(a->name), ToStd(value.get())});
  }
}

int32_t FindIndex(const TTable& table, int32_t id, bool& found) {
  for (const auto& entry : table) {
    if (entry.ID == id) {
      found = true;
      return entry.Index;
    }
  }
  found = false;
  return -1;
}

/// Runs one element's handling; a failure drops that element only. Running
/// out of memory is no fault of the element and ends the read.
template <class F>
void Guarded(F&& handle) {
  try {
    handle();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
}

class TReader {
 public:
  TReader(TImpExp& doc, const TLoadOptions& options) : doc_(doc), options_(options) {}

  // Older form of groups: <Name ID="3" Enabled="1">name</Name>.
  void GroupsSection(const xmlNode* section) {
    for (const xmlNode* n = section->children; n; n = n->next) {
      if (!IsElement(n, "Name")) continue;
      Guarded([&] {
        const TText id = Attribute(n, "ID");
        if (!id) return;
        const int32_t file_id = StrToInt(*id);
        const std::string name = Content(n).value_or("");
        const TText enabled = Attribute(n, "Enabled");
        const bool flag = enabled && StrToIntDef(*enabled, 0) != 0;
        DeclareGroup(file_id, name, ee::kDefaultMeaning, flag);
      });
    }
  }

  void EventGroupsSection(const xmlNode* section) {
    for (const xmlNode* n = section->children; n; n = n->next) {
      if (!IsElement(n, "Group")) continue;
      Guarded([&] {
        const TText id = ChildText(n, "ID");
        if (!id) return;
        const int32_t file_id = StrToInt(*id);
        const std::string name = ChildText(n, "Name").value_or("");
        const TText enabled = ChildText(n, "Enabled");
        const bool flag = enabled && StrToIntDef(*enabled, 0) != 0;
        DeclareGroup(file_id, name, ChildText(n, "Meaning").value_or(ee::kDefaultMeaning), flag);
      });
    }
  }

  // Older form of event types: <Name ID="2" Key="F2" Group="1" GroupIndex="0">name</Name>.
  void EventsSection(const xmlNode* section) {
    for (const xmlNode* n = section->children; n; n = n->next) {
      if (!IsElement(n, "Name")) continue;
      Guarded([&] {
        const std::string name = Content(n).value_or("");
        const TText id = Attribute(n, "ID");
        if (!id) return;
        const int32_t file_id = StrToInt(*id);
        int index = doc_.FindEventType(name);
        if (index < 0) {
          ee::TEventType type(name);
          if (const TText key = Attribute(n, "Key")) type.Key = TextToShortCut(*key);
          if (const TText group = Attribute(n, "Group")) {
            try {
              type.Group = ResolveGroup(StrToInt(*group));
              type.GroupIndex = StrToInt(Attribute(n, "GroupIndex").value_or(""));
            } catch (const EConvertError&) {
              type.Group = -1;
              type.GroupIndex = -1;
            }
          }
          doc_.EventTypes.push_back(std::move(type));
          index = static_cast<int>(doc_.EventTypes.size() - 1);
        }
        types_.push_back({file_id, index});
      });
    }
  }

  void EventTypesSection(const xmlNode* section) {
    for (const xmlNode* n = section->children; n; n = n->next) {
      if (!IsElement(n, "Type")) continue;
      Guarded([&] {
        const TText id = ChildText(n, "ID");
        if (!id) return;
        const int32_t file_id = StrToInt(*id);
        const std::string name = ChildText(n, "Name").value_or("");
        int index = doc_.FindEventType(name);
        if (index < 0) {
          ee::TEventType type(name);
          if (const TText offset = ChildText(n, "Offset")) type.Offset = StrToIntDef(*offset, 0);
          if (const TText key = ChildText(n, "Key")) type.Key = TextToShortCut(*key);
          if (const xmlNode* params = FirstChild(n, "Parameters"))
            AttributesAsParameters(params, type.Parameters);
          if (const TText group = ChildText(n, "Group")) {
            try {
              type.Group = ResolveGroup(StrToInt(*group));
              if (const TText group_index = ChildText(n, "GroupIndex"))
                type.GroupIndex = StrToInt(*group_index);
            } catch (const EConvertError&) {
              type.Group = -1;
              type.GroupIndex = -1;
            }
          }
          for (const xmlNode* s = n->children; s; s = s->next) {
            if (!IsElement(s, "Secondary")) continue;
            const TText key = ChildText(s, "Key");
            if (!key) continue;
            ee::TSecondaryKey secondary;
            secondary.Key = TextToShortCut(*key);
            secondary.Offset = StrToIntDef(ChildText(s, "Offset").value_or(""), 0);
            if (const xmlNode* params = FirstChild(s, "Parameters"))
              AttributesAsParameters(params, secondary.Parameters);
            type.SecondaryKeys.push_back(std::move(secondary));
          }
          doc_.EventTypes.push_back(std::move(type));
          index = static_cast<int>(doc_.EventTypes.size() - 1);
        }
        types_.push_back({file_id, index});
      });
    }
  }

  // The File section is fed one child at a time, in file order, both from the
  // tree and from the stream. Events that come before any TimeFormat are read
  // as milliseconds, the unit of a file without one. The stream asks for the
  // tree when the order would change the result: a first TimeFormat of
  // "Frames" after events, or a source after the first event.
  void FileTimeFormat(const xmlNode* n) {
    if (unit_known_) return;
    unit_known_ = true;
    file_frames_ = Content(n).value_or("") == "Frames";
    if (file_frames_ && events_started_) throw TNeedTree();
  }
  void FileTimeFormatAbsent() { unit_known_ = true; }

  void FileSource(const xmlNode* n) {
    if (options_.skipSources) return;
    if (events_started_) throw TNeedTree();
    Guarded([&] {
      TImpExp::TSource s;
      s.FileName = Content(n).value_or("");
      const auto integer = [n](const char* name, int32_t fallback) {
        const TText value = Attribute(n, name);
        return value ? StrToIntDef(*value, fallback) : fallback;
      };
      s.Camera = integer("Camera", -1);
      s.Offset = integer("Offset", 0);
      s.Loop = integer("Loop", 0);
      s.Width = integer("Width", 0);
      s.Height = integer("Height", 0);
      s.Rate = static_cast<uint32_t>(integer("Rate", 1));
      s.Scale = static_cast<uint32_t>(integer("Scale", 1));
      s.Length = integer("Length", 0);
      doc_.Sources.push_back(std::move(s));
    });
  }

  void FileEvent(const xmlNode* n) {
    StartEvents();
    Guarded([&] {
      const TText id = ChildText(n, "ID");
      if (!id) return;
      const int32_t type_id = StrToInt(*id);
      auto event = std::make_unique<ee::TEvent>();
      if (const TText text = ChildText(n, "Text"); text && !text->empty()) event->Text = *text;
      if (const xmlNode* params = FirstChild(n, "Parameters")) {
        // Exactly as many as there can be: an event holds its parameters for
        // the whole run, and a million of them add up.
        size_t count = 0;
        for (const xmlAttr* a = params->properties; a; a = a->next) ++count;
        for (const xmlNode* p = params->children; p; p = p->next)
          count += p->type == XML_ELEMENT_NODE;
        event->Parameters.reserve(count);
        AttributesAsParameters(params, event->Parameters);
        for (const xmlNode* p = params->children; p; p = p->next) {
          if (p->type != XML_ELEMENT_NODE) continue;
          if (TText value = Content(p))
            event->Parameters.push_back({ToStd(p->name), std::move(*value)});
        }
      }
      const TText time = ChildText(n, "Time");
      if (!time) return;
      bool found = false;
      event->Type = FindIndex(types_, type_id, found);
      if (!found) return;
      event->Time = StrToInt(*time);
      ApplyLoadOptions(doc_, *event, file_frames_, options_);
      doc_.InsertEvent(event.release());
    });
  }

  void FileEnd() { StartEvents(); }

  /// The whole File section from the tree: time unit, sources, events.
  void FileSection(const xmlNode* section) {
    if (const xmlNode* tf = FirstChild(section, "TimeFormat"))
      FileTimeFormat(tf);
    else
      FileTimeFormatAbsent();
    for (const xmlNode* n = section->children; n; n = n->next)
      if (IsElement(n, "Source")) FileSource(n);
    StartEvents();
    for (const xmlNode* n = section->children; n; n = n->next)
      if (IsElement(n, "Event")) FileEvent(n);
    FileEnd();
  }

 private:
  // The document takes the file's time unit once all sources are in.
  void StartEvents() {
    if (events_started_) return;
    events_started_ = true;
    if (!options_.skipSources) doc_.TimeFormat = file_frames_;
  }

  int32_t ResolveGroup(int32_t file_id) {
    bool found = false;
    const int32_t index = FindIndex(groups_, file_id, found);
    if (found) return index;
    return DeclareGroup(file_id, "Group " + IntToStr(file_id), ee::kDefaultMeaning, true);
  }

  /// Maps file_id to the document's group of that name, added when there is
  /// none: a second group of the same name would merge with the first when
  /// the document is read back.
  int DeclareGroup(int32_t file_id, const std::string& name, const std::string& meaning,
                   bool enabled) {
    int index = doc_.FindGroup(name);
    if (index < 0) index = doc_.AddGroup(ee::TEventTypeGroup(name, meaning, enabled));
    groups_.push_back({file_id, index});
    return index;
  }

  TImpExp& doc_;
  const TLoadOptions options_;
  TTable groups_;
  TTable types_;
  bool unit_known_ = false;
  bool file_frames_ = false;
  bool events_started_ = false;
};

// Sections in the order they are processed.
enum TSection { kGroups, kEventGroups, kEvents, kEventTypes, kFile, kSectionCount };
const char* const kSectionNames[kSectionCount] = {"Groups", "EventGroups", "Events", "EventTypes",
                                                  "File"};

int SectionOf(const xmlChar* name) {
  for (int s = 0; s < kSectionCount; ++s)
    if (xmlStrcmp(name, ToXml(kSectionNames[s])) == 0) return s;
  return -1;
}

void SmallSection(TReader& reader, int section, const xmlNode* node) {
  switch (section) {
    case kGroups:
      reader.GroupsSection(node);
      break;
    case kEventGroups:
      reader.EventGroupsSection(node);
      break;
    case kEvents:
      reader.EventsSection(node);
      break;
    case kEventTypes:
      reader.EventTypesSection(node);
      break;
    default:
      break;
  }
}

void ReadTree(TImpExp& doc, TInputFile& in, const TLoadOptions& options) {
  TXmlDoc tree = ParseXml(in, kParseOptions);
  if (!tree) ThrowParseFailure(in);
  const xmlNode* root = xmlDocGetRootElement(tree.get());
  if (!root) throw TError("Empty document!");
  if (xmlStrcmp(root->name, ToXml("AVEvents")) != 0) throw TError("Document of the wrong type!");
  if (ExpandsTooFar(tree.get(), root)) throw TError("Document expands too far!");
  TReader reader(doc, options);
  const xmlNode* first[kSectionCount] = {};
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const int s = SectionOf(n->name);
    if (s >= 0 && !first[s]) first[s] = n;
  }
  for (int s = kGroups; s < kFile; ++s)
    if (first[s]) SmallSection(reader, s, first[s]);
  if (first[kFile]) reader.FileSection(first[kFile]);
}

/// Moves to the next node; a parse error is the file's fault.
bool Advance(TInputFile& in, int ret) {
  if (ret < 0) ThrowParseFailure(in);
  return ret == 1;
}

void StreamFileSection(xmlTextReader* r, TInputFile& in, TReader& reader) {
  if (xmlTextReaderIsEmptyElement(r)) {
    reader.FileTimeFormatAbsent();
    reader.FileEnd();
    return;
  }
  bool more = Advance(in, xmlTextReaderRead(r));
  while (more && xmlTextReaderDepth(r) > 1) {
    if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT || xmlTextReaderDepth(r) != 2) {
      more = Advance(in, xmlTextReaderRead(r));
      continue;
    }
    const xmlChar* name = xmlTextReaderConstLocalName(r);
    const bool time_format = xmlStrcmp(name, ToXml("TimeFormat")) == 0;
    const bool source = xmlStrcmp(name, ToXml("Source")) == 0;
    const bool event = xmlStrcmp(name, ToXml("Event")) == 0;
    if (time_format || source || event) {
      const xmlNode* node = xmlTextReaderExpand(r);
      if (!node) ThrowParseFailure(in);
      if (time_format) reader.FileTimeFormat(node);
      if (source) reader.FileSource(node);
      if (event) reader.FileEvent(node);
    }
    more = Advance(in, xmlTextReaderNext(r));
  }
  if (!more) ThrowParseFailure(in);  // the file ended inside File
  // Without any TimeFormat the unit is milliseconds.
  reader.FileTimeFormatAbsent();
  reader.FileEnd();
}

void ReadStream(TImpExp& doc, TInputFile& in, const TLoadOptions& options) {
  TXmlErrorWatch watch;
  TXmlReader r = StreamXml(in, kParseOptions);
  bool more = Advance(in, xmlTextReaderRead(r.get()));
  while (more && xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT) {
    // Entities are declared in a DOCTYPE; the whole tree is needed to measure
    // what they expand to before any text is read.
    if (xmlTextReaderNodeType(r.get()) == XML_READER_TYPE_DOCUMENT_TYPE) throw TNeedTree();
    more = Advance(in, xmlTextReaderRead(r.get()));
  }
  if (!more) throw TError("Empty document!");
  if (xmlStrcmp(xmlTextReaderConstLocalName(r.get()), ToXml("AVEvents")) != 0)
    throw TError("Document of the wrong type!");

  TReader reader(doc, options);
  bool seen[kSectionCount] = {};
  int last = -1;
  if (!xmlTextReaderIsEmptyElement(r.get())) {
    more = Advance(in, xmlTextReaderRead(r.get()));
    while (more && xmlTextReaderDepth(r.get()) > 0) {
      if (xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT ||
          xmlTextReaderDepth(r.get()) != 1) {
        more = Advance(in, xmlTextReaderRead(r.get()));
        continue;
      }
      const int s = SectionOf(xmlTextReaderConstLocalName(r.get()));
      if (s >= 0 && !seen[s]) {
        if (s < last) throw TNeedTree();
        seen[s] = true;
        last = s;
        if (s == kFile) {
          StreamFileSection(r.get(), in, reader);
        } else {
          const xmlNode* node = xmlTextReaderExpand(r.get());
          if (!node) ThrowParseFailure(in);
          SmallSection(reader, s, node);
        }
      }
      more = Advance(in, xmlTextReaderNext(r.get()));
    }
  }
  // The rest of the file must be well-formed too.
  while (Advance(in, xmlTextReaderRead(r.get()))) {
  }
}

}  // namespace

void ReadAVEvents(TImpExp& doc, TInputFile& in, const TLoadOptions& options) {
  // Each pass reads into a staging document of its own; the stream's is gone
  // before the tree is read.
  const auto read_staged = [&](auto read) {
    TImpExp staging;
    staging.CopyTablesFrom(doc);
    read(staging, in, options);
    doc.TakeContentsOf(staging);
  };
  try {
    read_staged(ReadStream);
  } catch (const TNeedTree&) {
    read_staged(ReadTree);
  }
  // The parser's many small blocks are free now; give them back before the
  // run goes on to build the facts.
  ReleaseFreeMemory();
}

void ReadAVEvents(TImpExp& doc, const std::string& path, const TLoadOptions& options) {
  TInputFile in(path);
  ReadAVEvents(doc, in, options);
}
