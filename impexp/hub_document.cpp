#include "impexp/hub_document.h"

#include <memory>
#include <vector>

#include "events/error.h"
#include "hub/client.h"
#include "hub/messages.h"
#include "hub/ssxml_parser.h"
#include "hub/timed_triples.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/load_options.h"
#include "platform/conversions.h"
#include "platform/fstools.h"
#include "platform/shortcuts.h"

namespace {

// A Hub document that could not be fetched whole, or published and
// confirmed: the client's own line says why.
const char kNotRead[] = "Could not read document from the Hub!";
const char kNotSaved[] = "Could not write document to the Hub!";
const char kCannotCarry[] = "Text cannot be sent to the Hub!";

using TTable = std::vector<TImpExp::TID_Translate>;

const TImpExp::TID_Translate* Lookup(const TTable& table, int32_t id) {
  for (const auto& entry : table)
    if (entry.ID == id) return &entry;
  return nullptr;
}

std::string Num(int64_t n) { return IntToStr(n); }

// The reads of one document's triples: the first triple in reply order for
// an object and attribute wins.
class TReader {
 public:
  explicit TReader(const TTimedTriples& triples) : triples_(triples) {}

  bool Get(const std::string& object, const std::string& attribute, std::string& value) const {
    tagTimedTriple found;
    if (!triples_.FindTriple(object, attribute, "", found)) return false;
    value = found.value;
    return true;
  }
  std::string Text(const std::string& object, const std::string& attribute) const {
    std::string v;
    return Get(object, attribute, v) ? v : std::string();
  }
  /// Leaves target as it is when the triple is missing.
  void Int(const std::string& object, const std::string& attribute, int32_t& target) const {
    std::string v;
    if (Get(object, attribute, v)) target = StrToInt(v);
  }
  int32_t IntOr0(const std::string& object, const std::string& attribute) const {
    int32_t n = 0;
    Int(object, attribute, n);
    return n;
  }
  /// A collection's count. Every position a writer publishes carries at least
  /// one triple, so a count beyond the reply's triples is damage; capped, it
  /// cannot make the reader loop and allocate for ever.
  int32_t Count(const std::string& object, const std::string& attribute) const {
    const int32_t n = IntOr0(object, attribute);
    return static_cast<size_t>(n) > triples_.Size() && n > 0 ? static_cast<int32_t>(triples_.Size())
                                                             : n;
  }
  /// Pairs with an empty name or value are skipped, so later ones move up.
  ee::TParameters Parameters(const std::string& object, const std::string& prefix, int32_t count,
                             bool path_values) const {
    ee::TParameters out;
    for (int32_t p = 0; p < count; ++p) {
      const std::string at = prefix + "Parameters." + Num(p) + ".";
      const std::string name = Text(object, at + "Name");
      std::string value = Text(object, at + "Value");
      if (name.empty() || value.empty()) continue;
      out.push_back({name, path_values ? ToBackslashes(value) : value});
    }
    return out;
  }

 private:
  const TTimedTriples& triples_;
};

void ReadGroups(TImpExp& doc, const TReader& r, const std::string& n, TTable& groups) {
  const std::string collection = n + ".EventGroups.Group";
  const int32_t count = r.Count(collection, "Count");
  // Held across positions: a later group that lacks one of them takes the
  // value read for the group before it.
  std::string name, meaning = ee::kDefaultMeaning;
  int32_t enabled = 0;
  for (int32_t g = 0; g < count; ++g) {
    const std::string o = collection + "." + Num(g);
    r.Get(o, "Desc", name);
    r.Get(o, "Meaning", meaning);
    r.Int(o, "Enabled", enabled);
    int index = doc.FindGroup(name);
    if (index < 0) index = doc.AddGroup(ee::TEventTypeGroup(name, meaning, enabled != 0));
    groups.push_back({g, index});
  }
}

void ReadTypes(TImpExp& doc, const TReader& r, const std::string& n, TTable& groups,
               TTable& types) {
  const std::string collection = n + ".EventTypes.Type";
  const int32_t count = r.Count(collection, "Count");
  for (int32_t t = 0; t < count; ++t) {
    const std::string o = collection + "." + Num(t);
    const std::string name = r.Text(o, "Name");
    const int existing = doc.FindEventType(name);
    if (existing >= 0) {
      types.push_back({t, existing});
      continue;
    }
    const int32_t index = static_cast<int32_t>(doc.EventTypes.size());
    ee::TEventType type(name);
    std::string v;
    if (r.Get(o, "Offset", v)) type.Offset = StrToIntDef(v, 0);
    if (r.Get(o, "CheckEndPoints", v)) type.CheckEndPoints = StrToInt(v) != 0;
    if (r.Get(o, "Key", v)) type.Key = TextToShortCut(v);
    r.Int(o, "Group", type.Group);
    r.Int(o, "GroupIndex", type.GroupIndex);
    const int32_t parameter_count = r.Count(o, "Parameters.Count");
    const int32_t key_count = r.Count(o, "SecondaryKeys.Count");
    type.Parameters = r.Parameters(o, "", parameter_count, false);

    if (type.Group != -1) {
      if (const auto* entry = Lookup(groups, type.Group)) {
        type.Group = entry->Index;
      } else {
        // A type may name a group the Hub document lacks: make it once.
        const int32_t old = type.Group;
        type.Group =
            doc.AddGroup(ee::TEventTypeGroup("Group " + Num(old), ee::kDefaultMeaning, true));
        groups.push_back({old, type.Group});
      }
    }

    for (int32_t k = 0; k < key_count; ++k) {
      const std::string prefix = "SecondaryKeys." + Num(k) + ".";
      const std::string key_text = r.Text(o, prefix + "Key");
      const std::string offset_text = r.Text(o, prefix + "Offset");
      const int32_t key_parameters = r.Count(o, prefix + "Parameters.Count");
      ee::TSecondaryKey key;
      key.Key = key_text.empty() ? 0 : TextToShortCut(key_text);
      key.Offset = offset_text.empty() ? 0 : StrToIntDef(offset_text, 0);
      key.Parameters = r.Parameters(o, prefix, key_parameters, true);
      type.SecondaryKeys.push_back(std::move(key));
    }
    doc.EventTypes.push_back(std::move(type));
    types.push_back({t, index});
  }
}

// Returns the Hub's time unit: true for frames.
bool ReadSources(TImpExp& doc, const TReader& r, const std::string& n) {
  const bool hub_frames = r.Text(n + ".Sources", "TimeFormat") == "Frames";
  const std::string collection = n + ".Sources.Source";
  const int32_t count = r.Count(collection, "Count");
  for (int32_t s = 0; s < count; ++s) {
    const std::string o = collection + "." + Num(s);
    TImpExp::TSource source;
    std::string v;
    if (r.Get(o, "FileName", v)) source.FileName = ToBackslashes(v);
    r.Int(o, "Camera", source.Camera);
    r.Int(o, "Offset", source.Offset);
    r.Int(o, "Width", source.Width);
    r.Int(o, "Height", source.Height);
    int32_t rate = 1, scale = 1;
    r.Int(o, "Rate", rate);
    r.Int(o, "Scale", scale);
    source.Rate = static_cast<uint32_t>(rate);
    source.Scale = static_cast<uint32_t>(scale);
    r.Int(o, "Length", source.Length);
    r.Int(o, "Loop", source.Loop);
    if (static_cast<size_t>(s) < doc.Sources.size())
      doc.Sources[s] = source;
    else
      doc.Sources.push_back(source);
  }
  doc.TimeFormat = hub_frames;
  return hub_frames;
}

void ReadEvents(TImpExp& doc, const TReader& r, const std::string& n, bool hub_frames,
                const TTable& types, const TLoadOptions& options) {
  const std::string collection = n + ".Events.Event";
  const int32_t count = r.Count(collection, "Count");
  // Held across positions, like the group values: an event that lacks "Time"
  // takes the time text of the event before it; the first one fails the load.
  std::string time_text;
  for (int32_t e = 0; e < count; ++e) {
    const std::string o = collection + "." + Num(e);
    auto event = std::make_unique<ee::TEvent>();
    r.Int(o, "ID", event->Type);
    r.Get(o, "Text", event->Text);
    r.Get(o, "Time", time_text);
    event->Parameters = r.Parameters(o, "", r.Count(o, "Parameters.Count"), false);
    const auto* entry = Lookup(types, event->Type);
    if (!entry) continue;  // a type the document does not hold
    event->Type = entry->Index;
    event->Time = StrToInt(time_text);
    ApplyLoadOptions(doc, *event, hub_frames, options);
    doc.InsertEvent(event.release());
  }
}

}  // namespace

void ReadHubDocument(TImpExp& doc, const TTimedTriples& triples, const TLoadOptions& options) {
  const TReader r(triples);
  const std::string& n = doc.DocumentName;
  TTable groups, types;
  ReadGroups(doc, r, n, groups);
  ReadTypes(doc, r, n, groups, types);
  // Without the sources the Hub's event times count as milliseconds.
  const bool hub_frames = options.skipSources ? false : ReadSources(doc, r, n);
  ReadEvents(doc, r, n, hub_frames, types, options);
}

void ReadHubDocumentText(TImpExp& doc, const std::string& reply, const TLoadOptions& options) {
  TTimedTriples triples;
  triples.Parse(reply);
  ReadHubDocument(doc, triples, options);
}

namespace {

// The triples of one query, read whole. The client has reported why on its
// own line when the query could not be sent; a reply that did not arrive
// whole, or text that is no Hub reply though it holds the end marker, is
// kNotRead. The reply is lower-cased as it arrives; its triples are read
// from it as it stands.
TTimedTriples QueryWhole(Client& client, const std::string& object, const std::string& attribute) {
  if (!SendHeader(client) || !SendQuery(client, object, attribute, ".*")) {
    client.Close();
    throw TError(kNotRead);
  }
  SSXMLParser reply(client);
  client.Close();
  if (!reply.Complete() || !reply.HeadersRead()) throw TError(kNotRead);
  TTimedTriples triples;
  triples.Parse(reply);
  return triples;
}

}  // namespace

void TImpExp::LoadFromHub(bool skipSources, bool addSourceOffset, int32_t forcedCamera) {
  const TTimedTriples triples = QueryWhole(*HubClient, DocumentName + "..*", ".*");
  ReadHubDocument(*this, triples, TLoadOptions{skipSources, addSourceOffset, forcedCamera});
}

void WriteHubDocument(const TImpExp& doc, const THubTripleSink& sink) {
  const std::string& n = doc.DocumentName;
  auto parameters = [&sink](const std::string& o, const std::string& prefix,
                            const ee::TParameters& list) {
    for (size_t p = 0; p < list.size(); ++p) {
      const std::string at = prefix + "Parameters." + Num(p) + ".";
      sink(o, at + "Name", list[p].Name);
      sink(o, at + "Value", list[p].Value);
    }
  };

  sink(n + ".EventGroups.Group", "Count", Num(doc.EventGroups.size()));
  for (size_t g = 0; g < doc.EventGroups.size(); ++g) {
    const std::string o = n + ".EventGroups.Group." + Num(g);
    const ee::TEventTypeGroup& group = doc.EventGroups[g];
    sink(o, "Desc", group.Name);
    sink(o, "Meaning", group.Meaning);
    sink(o, "Enabled", group.Enabled ? "1" : "0");
  }

  sink(n + ".EventTypes.Type", "Count", Num(doc.EventTypes.size()));
  for (size_t t = 0; t < doc.EventTypes.size(); ++t) {
    const std::string o = n + ".EventTypes.Type." + Num(t);
    const ee::TEventType& type = doc.EventTypes[t];
    sink(o, "Name", type.Name);
    if (type.Key != 0) sink(o, "Key", ShortCutToText(type.Key));
    if (type.CheckEndPoints) sink(o, "CheckEndPoints", "1");
    if (type.Group >= 0 && type.GroupIndex >= 0) {
      sink(o, "Group", Num(type.Group));
      sink(o, "GroupIndex", Num(type.GroupIndex));
    }
    sink(o, "Offset", Num(type.Offset));
    sink(o, "Parameters.Count", Num(type.Parameters.size()));
    parameters(o, "", type.Parameters);
    sink(o, "SecondaryKeys.Count", Num(type.SecondaryKeys.size()));
    for (size_t k = 0; k < type.SecondaryKeys.size(); ++k) {
      const ee::TSecondaryKey& key = type.SecondaryKeys[k];
      const std::string prefix = "SecondaryKeys." + Num(k) + ".";
      sink(o, prefix + "Key", ShortCutToText(key.Key));
      sink(o, prefix + "Offset", Num(key.Offset));
      sink(o, prefix + "Parameters.Count", Num(key.Parameters.size()));
      parameters(o, prefix, key.Parameters);
    }
  }

  sink(n + ".Sources", "TimeFormat", doc.TimeFormat ? "Frames" : "Milliseconds");
  sink(n + ".Sources.Source", "Count", Num(doc.Sources.size()));
  for (size_t s = 0; s < doc.Sources.size(); ++s) {
    const std::string o = n + ".Sources.Source." + Num(s);
    const TImpExp::TSource& source = doc.Sources[s];
    sink(o, "FileName", source.FileName);
    if (source.Camera >= 0) sink(o, "Camera", Num(source.Camera));
    if (source.Offset != 0) sink(o, "Offset", Num(source.Offset));
    if (source.Width != 0) sink(o, "Width", Num(source.Width));
    if (source.Height != 0) sink(o, "Height", Num(source.Height));
    if (source.Rate != 1 || source.Scale != 1) {
      // Held unsigned, carried as the signed 32-bit numbers the reader takes.
      sink(o, "Rate", Num(static_cast<int32_t>(source.Rate)));
      sink(o, "Scale", Num(static_cast<int32_t>(source.Scale)));
    }
    if (source.Length != 0) sink(o, "Length", Num(source.Length));
    if (source.Loop != 0) sink(o, "Loop", Num(source.Loop));
  }

  sink(n + ".Events.Event", "Count", Num(doc.Events.size()));
  for (size_t e = 0; e < doc.Events.size(); ++e) {
    const std::string o = n + ".Events.Event." + Num(e);
    const ee::TEvent& event = *doc.Events[e];
    sink(o, "ID", Num(event.Type));
    sink(o, "Time", Num(event.Time));
    sink(o, "Text", event.Text);
    sink(o, "Parameters.Count", Num(event.Parameters.size()));
    parameters(o, "", event.Parameters);
  }
}

std::string HubPathDocumentName(const std::string& path) {
  return ExtractFileName(ExcludeTrailingBackslash(ExtractFilePath(path)));
}

bool HubHoldsDocument(TImpExp& doc) {
  const std::string object = doc.DocumentName + ".EventGroups.Group";
  const TTimedTriples triples = QueryWhole(*doc.HubClient, object, "Count");
  tagTimedTriple found;
  return triples.FindTriple(object, "Count", "", found);
}

void TImpExp::SaveToHub() {
  Client& client = *HubClient;
  // The server answers nothing to an update, so the save asks for the
  // document's first triple on the same connection: the server takes lines
  // in order and answers only once the batch before them is applied, and it
  // closes the connection instead when it refuses the batch. A save is done
  // when that answer has come.
  const std::string confirm_object = DocumentName + ".EventGroups.Group";
  // Checked before the first line goes out: a text the Hub cannot keep
  // would be refused, or cut by a peer, half-way through the batch; a text
  // the file writer cannot hold (U+FFFE, a surrogate) would be kept, and the
  // document could then not be saved from the Hub.
  auto sendable = [](const std::string& text) {
    return HubCanCarry(text) && XmlCanHoldText(text);
  };
  WriteHubDocument(*this, [&sendable](const std::string& o, const std::string& a,
                                      const std::string& v) {
    if (!sendable(o) || !sendable(a) || !sendable(v)) throw TError(kCannotCarry);
  });
  bool sent = SendHeader(client) && client.Send("<Updates>");
  WriteHubDocument(
      *this, [&client, &sent](const std::string& o, const std::string& a, const std::string& v) {
        sent = sent && SendTimedTriple(client, o, a, v);
      });
  sent = sent && client.Send("</Updates>") && SendQuery(client, confirm_object, "Count", ".*");
  if (!sent) {
    client.Close();  // the server drops a batch whose connection ends before its end line
    throw TError(kNotSaved);
  }
  SSXMLParser reply(client);
  client.Close();
  TTimedTriples triples;
  if (reply.Complete() && reply.HeadersRead()) triples.Parse(reply);
  tagTimedTriple found;
  if (!triples.FindTriple(confirm_object, "Count", "", found)) {
    if (reply.Complete() && reply.HeadersRead())
      client.ReportError("Hub server did not confirm the update");
    throw TError(kNotSaved);
  }
}
