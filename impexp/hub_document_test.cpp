/*
 * Checks the mapping between an event document and its Hub triples, then the same mapping over a
 * connection. The first tests stay in memory: one helper collects what the writer emits, another
 * turns hand-written triples into a reply text for the reader, so triple names and order are
 * pinned without a socket. The next group publishes to a server on the loopback address and loads
 * back into a second document, comparing the two through a text dump. The last ones put a scripted
 * peer or an unused port in the server's place to see how loads and saves fail, and feed randomly
 * damaged replies to the reader.
 */
#include "impexp/hub_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "events/error.h"
#include "hub/messages.h"
#include "hub/test_peer.h"
#include "impexp/impexp.h"
#include "platform/conversions.h"
#include "platform/fstools.h"
#include "platform/shortcuts.h"
#include "tools/avhub/hub_server.h"
#include "tools/avhub/hub_store.h"

namespace {

using Triple = std::vector<std::string>;

// Uses the writer's sink to record the triples in publishing order, as {object, attribute, value}.
// Tests compare whole lists, so a reordered or extra triple shows up as well as a missing one.
std::vector<Triple> Written(const TImpExp& doc) {
  std::vector<Triple> out;
  WriteHubDocument(doc, [&out](const std::string& o, const std::string& a, const std::string& v) {
    out.push_back({o, a, v});
  });
  return out;
}

// Wraps triples in the text form a server reply has, closing with the uptodate element. The order
// of the vector is the reply order, which matters because the reader takes the first match for an
// object and attribute.
std::string Reply(const std::vector<Triple>& triples) {
  std::string text = std::string(kHubDeclaration) + "\n<Updates>\n";
  for (const Triple& t : triples) text += TimedTripleLine("1", t[0], t[1], t[2]) + "\n";
  return text + "</Updates>\n<uptodate/>\n";
}

// Goes through text and parser instead of filling a triple table directly, so escaping is
// exercised too. A conversion error from the reader passes through to the caller.
void Read(TImpExp& doc, const std::vector<Triple>& triples,
          const TLoadOptions& options = TLoadOptions{}) {
  ReadHubDocumentText(doc, Reply(triples), options);
}

// The event is allocated with new and belongs to nobody until it is given to InsertEvent, which
// takes it over; pass the result straight on.
ee::TEvent* NewEvent(int32_t type, int32_t time, const std::string& text,
                     ee::TParameters parameters = {}) {
  auto* e = new ee::TEvent;
  e->Type = type;
  e->Time = time;
  e->Text = text;
  e->Parameters = std::move(parameters);
  return e;
}

// --- Writing ---------------------------------------------------------------

TEST(HubDocumentWrite, AnEmptyDocumentIsFiveTriplesUnderTheEmptyName) {
  // Counts are written even when they are zero, and so is the time format. With no document name
  // the object names simply begin with the dot.
  TImpExp doc;
  EXPECT_EQ(Written(doc), (std::vector<Triple>{{".EventGroups.Group", "Count", "0"},
                                               {".EventTypes.Type", "Count", "0"},
                                               {".Sources", "TimeFormat", "Milliseconds"},
                                               {".Sources.Source", "Count", "0"},
                                               {".Events.Event", "Count", "0"}}));
}

// Keeps the publishing order, so the expected lists below fix the order of a part's attributes as
// well as their presence.
std::vector<std::string> AttributesOf(const TImpExp& doc, const std::string& object) {
  std::vector<std::string> out;
  for (const Triple& t : Written(doc))
    if (t[0] == object) out.push_back(t[1] + "=" + t[2]);
  return out;
}

// Each optional field has its own condition: Camera is written from 0 up, Offset, Width, Height,
// Length and Loop when not 0, and Group only together with a GroupIndex, both at least 0.
TEST(HubDocumentWrite, OptionalTypeAndSourceFieldsAreWrittenOnlyWhenSet) {
  TImpExp doc;
  doc.DocumentName = "d";
  doc.EventTypes.emplace_back("Plain");
  ee::TEventType half("Half");
  half.Group = 2;  // GroupIndex -1: neither is written
  doc.EventTypes.push_back(half);
  ee::TEventType full("Full", TextToShortCut("F2"), 0, 1, -3, {{"a", "b"}}, {});
  full.CheckEndPoints = true;
  // A secondary key is written even when its shortcut is 0, as an empty Key text, while a type's
  // own Key is left out at 0. Leaving it out of the list would shift the positions of the keys
  // after it.
  full.SecondaryKeys.push_back({0, 4, {{"p", "q/r"}}});
  doc.EventTypes.push_back(full);
  TImpExp::TSource s1, s2, s3;
  s1.Camera = 0;
  // Scale stays at 1, yet both numbers are expected in the output: Rate and Scale go out as a pair
  // as soon as one of them differs from 1.
  s1.Rate = 25;
  s2.FileName = "b.avi";
  s3.Camera = 3;
  // A negative offset must be written as well; the writer tests for not 0, not for greater than 0.
  s3.Offset = -1;
  s3.Width = 720;
  s3.Height = 576;
  s3.Length = 9;
  s3.Loop = 1;
  s3.Rate = 30000;
  s3.Scale = 1001;
  doc.Sources = {s1, s2, s3};
  doc.EventGroups.emplace_back("G", "M", false);

  using V = std::vector<std::string>;
  EXPECT_EQ(AttributesOf(doc, "d.EventTypes.Type.0"),
            (V{"Name=Plain", "Offset=0", "Parameters.Count=0", "SecondaryKeys.Count=0"}));
  EXPECT_EQ(AttributesOf(doc, "d.EventTypes.Type.1"),
            (V{"Name=Half", "Offset=0", "Parameters.Count=0", "SecondaryKeys.Count=0"}));
  EXPECT_EQ(AttributesOf(doc, "d.EventTypes.Type.2"),
            (V{"Name=Full", "Key=F2", "CheckEndPoints=1", "Group=0", "GroupIndex=1", "Offset=-3",
               "Parameters.Count=1", "Parameters.0.Name=a", "Parameters.0.Value=b",
               "SecondaryKeys.Count=1", "SecondaryKeys.0.Key=", "SecondaryKeys.0.Offset=4",
               "SecondaryKeys.0.Parameters.Count=1", "SecondaryKeys.0.Parameters.0.Name=p",
               "SecondaryKeys.0.Parameters.0.Value=q/r"}));
  EXPECT_EQ(AttributesOf(doc, "d.Sources.Source.0"),
            (V{"FileName=", "Camera=0", "Rate=25", "Scale=1"}));
  EXPECT_EQ(AttributesOf(doc, "d.Sources.Source.1"), (V{"FileName=b.avi"}));
  EXPECT_EQ(AttributesOf(doc, "d.Sources.Source.2"),
            (V{"FileName=", "Camera=3", "Offset=-1", "Width=720", "Height=576", "Rate=30000",
               "Scale=1001", "Length=9", "Loop=1"}));
  EXPECT_EQ(AttributesOf(doc, "d.EventGroups.Group.0"), (V{"Desc=G", "Meaning=M", "Enabled=0"}));
}

// --- Reading ---------------------------------------------------------------

TEST(HubDocumentRead, TheFirstTripleInReplyOrderWins) {
  // The Count of 2 stands before the Count of 3, so positions 0 and 1 are read and group C at
  // position 2 is not.
  TImpExp doc;
  doc.DocumentName = "n";
  Read(doc, {{"n.EventGroups.Group", "Count", "2"},
             {"n.EventGroups.Group", "Count", "3"},
             {"n.EventGroups.Group.0", "Desc", "A"},
             {"n.EventGroups.Group.1", "Desc", "B"},
             {"n.EventGroups.Group.2", "Desc", "C"}});
  ASSERT_EQ(doc.EventGroups.size(), 2u);
  EXPECT_EQ(doc.EventGroups[1].Name, "B");
}

// Groups are matched with letter case, types without it. Hub group \"speaking\" therefore becomes
// a second group, while Hub type \"speaking\" maps to the type already there, and the event with
// ID 0 follows that mapping to index 0.
TEST(HubDocumentRead, GroupsAndTypesAlreadyPresentAreReused) {
  TImpExp doc;
  doc.DocumentName = "n";
  doc.EventGroups.emplace_back("Speaking", "Mine", false);
  doc.EventTypes.emplace_back("Speaking");
  Read(doc, {{"n.EventGroups.Group", "Count", "2"},
             {"n.EventGroups.Group.0", "Desc", "Speaking"},
             {"n.EventGroups.Group.0", "Meaning", "Theirs"},
             {"n.EventGroups.Group.0", "Enabled", "1"},
             {"n.EventGroups.Group.1", "Desc", "speaking"},
             {"n.EventTypes.Type", "Count", "2"},
             {"n.EventTypes.Type.0", "Name", "speaking"},
             {"n.EventTypes.Type.0", "Group", "not a number"},  // never read
             {"n.EventTypes.Type.1", "Name", "Other"},
             {"n.EventTypes.Type.1", "Group", "0"},
             {"n.EventTypes.Type.1", "GroupIndex", "1"},
             {"n.Events.Event", "Count", "1"},
             {"n.Events.Event.0", "ID", "0"},
             {"n.Events.Event.0", "Time", "5"}});
  ASSERT_EQ(doc.EventGroups.size(), 2u);
  EXPECT_EQ(doc.EventGroups[0].Meaning, "Mine");  // the found group keeps its own
  EXPECT_FALSE(doc.EventGroups[0].Enabled);
  EXPECT_EQ(doc.EventGroups[1].Name, "speaking");
  ASSERT_EQ(doc.EventTypes.size(), 2u);
  EXPECT_EQ(doc.EventTypes[1].Group, 0);
  EXPECT_EQ(doc.EventTypes[1].GroupIndex, 1);
  ASSERT_EQ(doc.Events.size(), 1u);
  EXPECT_EQ(doc.Events[0]->Type, 0);
}

// Hub groups 0 and 1 map to indexes 0 and 1. Type X names group 5, which has no entry, so a group
// is added at index 2 and the pair 5 to 2 is recorded; Y finds that pair and shares the group.
// Without the record Y would add one more.
TEST(HubDocumentRead, AMissingGroupIsMadeOnceAndShared) {
  TImpExp doc;
  doc.DocumentName = "n";
  Read(doc, {{"n.EventGroups.Group", "Count", "2"},
             {"n.EventGroups.Group.0", "Desc", "A"},
             {"n.EventGroups.Group.1", "Desc", "B"},
             {"n.EventTypes.Type", "Count", "3"},
             {"n.EventTypes.Type.0", "Name", "X"},
             {"n.EventTypes.Type.0", "Group", "5"},
             {"n.EventTypes.Type.1", "Name", "Y"},
             {"n.EventTypes.Type.1", "Group", "5"},
             {"n.EventTypes.Type.2", "Name", "Z"},
             {"n.EventTypes.Type.2", "Group", "1"}});
  ASSERT_EQ(doc.EventGroups.size(), 3u);
  EXPECT_EQ(doc.EventGroups[2].Name, "Group 5");
  EXPECT_EQ(doc.EventGroups[2].Meaning, "State");
  EXPECT_TRUE(doc.EventGroups[2].Enabled);
  EXPECT_EQ(doc.EventTypes[0].Group, 2);
  EXPECT_EQ(doc.EventTypes[1].Group, 2);
  EXPECT_EQ(doc.EventTypes[2].Group, 1);
}

// The type announces three parameters: position 0 has an empty value and position 2 has no triples
// at all, which reads as empty too, so one survives and moves up to index 0. Slashes turn into
// backslashes in secondary-key values and source file names, but not in the type's own parameters.
TEST(HubDocumentRead, ParametersWithAnEmptyPartAreSkippedAndOnlySomeValuesArePaths) {
  TImpExp doc;
  doc.DocumentName = "n";
  const std::string t = "n.EventTypes.Type.0";
  Read(doc, {{"n.EventTypes.Type", "Count", "1"},
             {t, "Name", "T"},
             {t, "Parameters.Count", "3"},
             {t, "Parameters.0.Name", "empty"},
             {t, "Parameters.0.Value", ""},
             {t, "Parameters.1.Name", "path"},
             {t, "Parameters.1.Value", "a/b\\c"},
             {t, "SecondaryKeys.Count", "1"},
             {t, "SecondaryKeys.0.Key", "F3"},
             {t, "SecondaryKeys.0.Offset", "x"},
             {t, "SecondaryKeys.0.Parameters.Count", "1"},
             {t, "SecondaryKeys.0.Parameters.0.Name", "p"},
             {t, "SecondaryKeys.0.Parameters.0.Value", "a/b"},
             {"n.Sources.Source", "Count", "1"},
             {"n.Sources.Source.0", "FileName", "c:/video/cam1.avi"},
             {"n.Sources", "TimeFormat", "frames"}});
  const ee::TEventType& type = doc.EventTypes.at(0);
  ASSERT_EQ(type.Parameters.size(), 1u);
  EXPECT_EQ(type.Parameters[0].Name, "path");
  EXPECT_EQ(type.Parameters[0].Value, "a/b\\c");
  ASSERT_EQ(type.SecondaryKeys.size(), 1u);
  EXPECT_EQ(type.SecondaryKeys[0].Key, TextToShortCut("F3"));
  // The offset text \"x\" does not fail the load: offsets of types and secondary keys fall back to
  // 0, unlike the numbers that raise a conversion error.
  EXPECT_EQ(type.SecondaryKeys[0].Offset, 0);
  EXPECT_EQ(type.SecondaryKeys[0].Parameters.at(0).Value, "a\\b");
  EXPECT_EQ(doc.Sources.at(0).FileName, "c:\\video\\cam1.avi");
  EXPECT_FALSE(doc.TimeFormat);  // "frames" is not "Frames"
}

// Puts one type at Hub position 0 ahead of the given triples, since events whose type has no entry
// are dropped. Several tests leave out an event's ID and rely on its default type being 0. The
// added triples may describe sources or groups as well.
std::vector<Triple> OneTypeAndEvents(const std::vector<Triple>& events) {
  std::vector<Triple> all = {{"n.EventTypes.Type", "Count", "1"},
                             {"n.EventTypes.Type.0", "Name", "T"}};
  all.insert(all.end(), events.begin(), events.end());
  return all;
}

// Event 1 names type 7, which the document lacks, and is dropped. The others end up sorted by
// time, 20 before 30, against their reply order. The forced camera replaces the 7 of an existing
// camera parameter, whatever its letter case, and adds none to the event without one.
TEST(HubDocumentRead, EventsOfUnknownTypesAreDroppedAndCamerasForced) {
  TImpExp doc;
  doc.DocumentName = "n";
  TLoadOptions forced;
  forced.forcedCamera = 2;
  Read(doc,
       OneTypeAndEvents({{"n.Events.Event", "Count", "3"},
                         {"n.Events.Event.0", "ID", "0"},
                         {"n.Events.Event.0", "Time", "30"},
                         {"n.Events.Event.0", "Parameters.Count", "1"},
                         {"n.Events.Event.0", "Parameters.0.Name", "camera"},
                         {"n.Events.Event.0", "Parameters.0.Value", "7"},
                         {"n.Events.Event.1", "ID", "7"},
                         {"n.Events.Event.1", "Time", "10"},
                         {"n.Events.Event.2", "ID", "0"},
                         {"n.Events.Event.2", "Time", "20"},
                         {"n.Events.Event.2", "Text", "no camera"}}),
       forced);
  ASSERT_EQ(doc.Events.size(), 2u);
  EXPECT_EQ(doc.Events[0]->Time, 20);
  EXPECT_TRUE(doc.Events[0]->Parameters.empty());
  EXPECT_EQ(doc.Events[1]->Time, 30);
  EXPECT_EQ(doc.Events[1]->Parameters.at(0).Value, "2");
}

// With sources skipped, the document keeps its own frame format and its source at 25 frames per
// second, and the Hub time is taken as milliseconds: 1000 ms at 25/1 is frame 25.
TEST(HubDocumentRead, SkippedSourcesMakeTheHubTimesMilliseconds) {
  TImpExp doc;
  doc.DocumentName = "n";
  doc.TimeFormat = true;
  TImpExp::TSource s;
  s.Camera = 1;
  s.Rate = 25;
  doc.Sources.push_back(s);
  TLoadOptions skip;
  skip.skipSources = true;
  Read(doc,
       OneTypeAndEvents({{"n.Sources", "TimeFormat", "Milliseconds"},
                         {"n.Sources.Source", "Count", "0"},
                         {"n.Events.Event", "Count", "1"},
                         {"n.Events.Event.0", "ID", "0"},
                         {"n.Events.Event.0", "Time", "1000"},
                         {"n.Events.Event.0", "Parameters.Count", "1"},
                         {"n.Events.Event.0", "Parameters.0.Name", "Camera"},
                         {"n.Events.Event.0", "Parameters.0.Value", "1"}}),
       skip);
  EXPECT_TRUE(doc.TimeFormat);
  ASSERT_EQ(doc.Sources.size(), 1u);
  EXPECT_EQ(doc.Events.at(0)->Time, 25);
}

// A Hub source replaces the whole source at the same position, and sources beyond the Hub's count
// stay. The event carries camera 4, so the offset of that source is added: 5 + 100 = 105.
TEST(HubDocumentRead, SourcesAreOverwrittenByPositionAndOffsetsAdded) {
  TImpExp doc;
  doc.DocumentName = "n";
  doc.Sources.resize(2);
  doc.Sources[1].FileName = "kept";
  TLoadOptions offsets;
  offsets.addSourceOffset = true;
  Read(doc,
       OneTypeAndEvents({{"n.Sources.Source", "Count", "1"},
                         {"n.Sources.Source.0", "Camera", "4"},
                         {"n.Sources.Source.0", "Offset", "100"},
                         {"n.Events.Event", "Count", "1"},
                         {"n.Events.Event.0", "Time", "5"},
                         {"n.Events.Event.0", "Parameters.Count", "1"},
                         {"n.Events.Event.0", "Parameters.0.Name", "Camera"},
                         {"n.Events.Event.0", "Parameters.0.Value", "4"}}),
       offsets);
  ASSERT_EQ(doc.Sources.size(), 2u);
  EXPECT_EQ(doc.Sources[0].Camera, 4);
  EXPECT_EQ(doc.Sources[1].FileName, "kept");
  EXPECT_EQ(doc.Events.at(0)->Time, 105);
}

// In the reversed reply the event triples come before the type and the counts come last. The
// result is the same because the reader looks triples up by name, and no object and attribute pair
// occurs twice here.
TEST(HubDocumentRead, LookupsDoNotDependOnWhereATripleStands) {
  std::vector<Triple> ordered = OneTypeAndEvents({{"n.Events.Event", "Count", "1"},
                                                  {"n.Events.Event.0", "ID", "0"},
                                                  {"n.Events.Event.0", "Time", "9"}});
  std::vector<Triple> reversed(ordered.rbegin(), ordered.rend());
  TImpExp a, b;
  a.DocumentName = b.DocumentName = "n";
  Read(a, ordered);
  Read(b, reversed);
  ASSERT_EQ(a.Events.size(), 1u);
  ASSERT_EQ(b.Events.size(), 1u);
  EXPECT_EQ(a.Events[0]->Time, b.Events[0]->Time);
}

// Group 1 has no Desc and takes \"A\" from group 0, so it resolves to the group already added and
// its Meaning is not used. Event 1 takes the time 40 the same way, but text is not carried over,
// as it is read into a fresh event.
TEST(HubDocumentRead, ValuesMissingAfterTheFirstPositionHoldOver) {
  TImpExp doc;
  doc.DocumentName = "n";
  Read(doc, OneTypeAndEvents({{"n.EventGroups.Group", "Count", "2"},
                              {"n.EventGroups.Group.0", "Desc", "A"},
                              {"n.EventGroups.Group.1", "Meaning", "M"},
                              {"n.Events.Event", "Count", "2"},
                              {"n.Events.Event.0", "Time", "40"},
                              {"n.Events.Event.1", "Text", "later"}}));
  EXPECT_EQ(doc.EventGroups.size(), 1u);  // the second one is "A" again
  ASSERT_EQ(doc.Events.size(), 2u);
  EXPECT_EQ(doc.Events[1]->Time, 40);
  EXPECT_EQ(doc.Events[1]->Text, "later");
}

TEST(HubDocumentRead, CountsBeyondTheReplysTriplesAreCapped) {
  // A damaged reply must not make the reader loop and allocate for ever.
  TImpExp doc;
  doc.DocumentName = "n";
  const std::vector<Triple> triples = OneTypeAndEvents(
      {{"n.Events.Event", "Count", "2147483647"}, {"n.Events.Event.0", "Time", "40"}});
  Read(doc, triples);
  // The reply holds four triples, two for the type and two for the events, so the count of
  // 2147483647 is cut to 4. Positions 1 to 3 have no triples of their own but still make events,
  // with the default type and the held time.
  EXPECT_EQ(doc.Events.size(), triples.size());
  for (const ee::TEvent* e : doc.Events) EXPECT_EQ(e->Time, 40);  // held over
}

// Each case breaks a different number the reader converts strictly. In the first, event 0 has no
// Time and nothing to carry over, so an empty text reaches the conversion; the time given for
// event 1 comes too late.
TEST(HubDocumentRead, NumbersThatDoNotReadStopTheLoadKeepingWhatWasAdded) {
  static const struct {
    const char* what;
    std::vector<Triple> triples;
  } kCases[] = {
      {"missing first Time",
       OneTypeAndEvents({{"n.Events.Event", "Count", "2"}, {"n.Events.Event.1", "Time", "3"}})},
      {"count", {{"n.EventGroups.Group", "Count", "two"}}},
      {"enabled",
       {{"n.EventGroups.Group", "Count", "1"}, {"n.EventGroups.Group.0", "Enabled", "yes"}}},
      {"source", OneTypeAndEvents(
                     {{"n.Sources.Source", "Count", "1"}, {"n.Sources.Source.0", "Width", "1.5"}})},
      {"event id",
       OneTypeAndEvents({{"n.Events.Event", "Count", "1"}, {"n.Events.Event.0", "ID", "x"}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TImpExp doc;
    doc.DocumentName = "n";
    EXPECT_THROW(Read(doc, c.triples), EConvertError);
  }
  // Runs the first case again on a document that outlives the exception. Types are read before
  // events, so the type is already in place when the event fails, and the reader does not roll it
  // back.
  TImpExp doc;
  doc.DocumentName = "n";
  EXPECT_THROW(Read(doc, kCases[0].triples), EConvertError);
  EXPECT_EQ(doc.EventTypes.size(), 1u);  // added before the failure
}

// The object name must match whole and with letter case: neither a longer name ending in n nor a
// capital N supplies the group count for document n.
TEST(HubDocumentRead, OnlyTheDocumentsOwnObjectsCount) {
  TImpExp doc;
  doc.DocumentName = "n";
  Read(doc, {{"nn.EventGroups.Group", "Count", "1"}, {"N.EventGroups.Group", "Count", "1"}});
  EXPECT_TRUE(doc.EventGroups.empty());
}

// --- Through a real avhub ----------------------------------------------------

class HubDocumentServer : public testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which tests then ask for with Port(). A failed start
  // is a fatal failure here, so the test body does not run against a server that is not there.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, error)) << error;
  }
  // The store must be declared before the server: members are built in this order and destroyed in
  // reverse, so the server is given a constructed store and is gone before the store is.
  THubStore store_;
  THubServer server_{store_};
};

// Mixes characters that are special in markup with backslashes, line breaks and a trailing
// backslash. Triples travel as lines, so an unescaped break or quote would split or end a value
// early.
const char kOdd[] = "say \"hi\" & <go> C:\\dir\\ two\nlines\r ends \\";

// Gives the document at least one of each part, with optional fields both set and unset, so that a
// dropped field shows in the comparison. The name is left alone; callers set it where they need
// one.
void Fill(TImpExp& doc) {
  doc.EventGroups.emplace_back("Speaking", "State", true);
  doc.EventGroups.emplace_back("Off & on", kOdd, false);
  ee::TEventType start("Start speaking", TextToShortCut("F2"), 0, 0, 0, {}, {});
  ee::TEventType custom("Custom \"type\"", TextToShortCut("Ctrl+A"), 1, 1, -7,
                        {{"Camera", "1"}, {"path", "a/b"}, {"odd", kOdd}}, {});
  custom.CheckEndPoints = true;
  custom.SecondaryKeys.push_back({TextToShortCut("Shift+F12"), 3, {{"p", "x/y"}, {"q", kOdd}}});
  // An empty secondary key: its shortcut 0 is published as empty text and must come back as 0,
  // still holding its place in the list.
  custom.SecondaryKeys.push_back({0, 0, {}});
  doc.EventTypes = {start, custom, ee::TEventType("Output")};
  TImpExp::TSource s;
  s.FileName = "C:/video\\cam 1.avi";
  s.Camera = 1;
  s.Offset = 40;
  s.Width = 720;
  s.Height = 576;
  s.Length = 1000;
  s.Loop = 1;
  s.Rate = 25;
  doc.Sources.push_back(s);
  doc.Sources.push_back(TImpExp::TSource());
  doc.TimeFormat = true;
  // The events are inserted out of time order, and two share time 50. Equal times must keep their
  // insertion order: if a later one went in front, loading the published list would swap the two
  // and the dumps would differ.
  doc.InsertEvent(NewEvent(1, 50, kOdd, {{"Camera", "1"}, {"Person", "Anna & \"Bo\""}}));
  doc.InsertEvent(NewEvent(0, 10, "", {}));
  doc.InsertEvent(NewEvent(2, 50, "tie", {{"x", "y"}}));
}

// Dumps the fields directly, not through the writer, so a field the writer forgets still makes two
// documents differ. A field added to the document has to be added here too, or the round trips
// will not check it. The document name is not included.
std::string Describe(const TImpExp& d) {
  std::string s = "tf=" + std::to_string(d.TimeFormat) + "\n";
  for (const auto& g : d.EventGroups)
    s += "G " + g.Name + "|" + g.Meaning + "|" + std::to_string(g.Enabled) + "\n";
  auto params = [](const ee::TParameters& ps) {
    std::string out;
    for (const auto& p : ps) out += "[" + p.Name + "=" + p.Value + "]";
    return out;
  };
  for (const auto& t : d.EventTypes) {
    s += "T " + t.Name + "|" + std::to_string(t.Key) + "|" + std::to_string(t.Group) + "|" +
         std::to_string(t.GroupIndex) + "|" + std::to_string(t.Offset) + "|" +
         std::to_string(t.CheckEndPoints) + params(t.Parameters) + "\n";
    for (const auto& k : t.SecondaryKeys)
      s += " K " + std::to_string(k.Key) + "|" + std::to_string(k.Offset) + params(k.Parameters) +
           "\n";
  }
  for (const auto& x : d.Sources)
    s += "S " + x.FileName + "|" + std::to_string(x.Camera) + "|" + std::to_string(x.Offset) + "|" +
         std::to_string(x.Length) + "|" + std::to_string(x.Width) + "|" + std::to_string(x.Height) +
         "|" + std::to_string(x.Loop) + "|" + std::to_string(x.Rate) + "|" +
         std::to_string(x.Scale) + "\n";
  for (const auto* e : d.Events)
    s += "E " + std::to_string(e->Type) + "|" + std::to_string(e->Time) + "|" + e->Text +
         params(e->Parameters) + "\n";
  return s;
}

TEST_F(HubDocumentServer, EveryFieldRoundTripsWithTheListedDifferencesOnly) {
  TImpExp original("127.0.0.1", server_.Port());
  Fill(original);
  original.DocumentName = "meeting7";
  testing::internal::CaptureStderr();
  original.Save("*HUB*\\ignored\\");  // published under the name it holds
  const size_t published = Written(original).size();
  // Waits until the store holds as many triples as were published, at most 500 times 10 ms, about
  // 5 seconds. When the limit is reached the test goes on and fails at the comparison instead of
  // hanging.
  for (int i = 0; i < 500 && store_.Size() < published; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TImpExp loaded("127.0.0.1", server_.Port());
  // The arguments after the path are skipSources, addSourceOffset and the forced camera; false,
  // false and -1 leave times and cameras as they were published.
  loaded.Load("*HUB*\\meeting7\\", false, false, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The one difference this document shows: slashes of secondary-key values
  // and source file names come back as backslashes; other values keep theirs.
  original.EventTypes[1].SecondaryKeys[0].Parameters[0].Value = "x\\y";
  original.Sources[0].FileName = "C:\\video\\cam 1.avi";
  EXPECT_EQ(Describe(loaded), Describe(original));
}

// Both groups are called G, so the second resolves to the first and its meaning and flag are lost.
// \"Same\" and \"SAME\" merge because type names ignore letter case, which turns the event's type
// 1 into 0. Of the three parameters, those with an empty name or value are published but skipped
// on reading.
TEST_F(HubDocumentServer, MergedNamesLostGroupsAndEmptyParametersAreTheOtherDifferences) {
  TImpExp original("127.0.0.1", server_.Port());
  original.EventGroups.emplace_back("G", "State", true);
  original.EventGroups.emplace_back("G", "Other", false);
  ee::TEventType a("Same");
  a.Group = 1;  // GroupIndex -1: the reference is not written
  a.Parameters = {{"", "v"}, {"n", ""}, {"kept", "1"}};
  original.EventTypes = {a, ee::TEventType("SAME")};
  original.InsertEvent(NewEvent(1, 3, "to the second type"));
  original.Save("*HUB*");
  const size_t published = Written(original).size();
  for (int i = 0; i < 500 && store_.Size() < published; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TImpExp loaded("127.0.0.1", server_.Port());
  loaded.Load("*HUB*", false, false, -1);  // the empty name
  ASSERT_EQ(loaded.EventGroups.size(), 1u);
  ASSERT_EQ(loaded.EventTypes.size(), 1u);
  EXPECT_EQ(loaded.EventTypes[0].Group, -1);
  ASSERT_EQ(loaded.EventTypes[0].Parameters.size(), 1u);
  EXPECT_EQ(loaded.EventTypes[0].Parameters[0].Name, "kept");
  ASSERT_EQ(loaded.Events.size(), 1u);
  EXPECT_EQ(loaded.Events[0]->Type, 0);
}

// The director publishes every output under one name: a second publish
// must read back as itself, not with what the first one set and the second
// leaves out (written only under a condition), in memory and on a database.
TEST(HubDocumentRepublish, ASecondVersionReadsBackAsItself) {
  // Must be a writable array: mkdtemp replaces the six X characters in place with a unique suffix.
  char folder[] = "/tmp/hub_document_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string db = std::string(folder) + "/hub.db";
  for (const std::string& path : {std::string(), db}) {
    SCOPED_TRACE(path.empty() ? "memory" : "database");
    // Store and server live inside the loop body, so the database round is finished with its file
    // before the removal below. An empty path keeps the store in memory.
    THubStore store(path);
    THubServer server(store);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
    TImpExp v1("127.0.0.1", server.Port());
    Fill(v1);
    v1.Save("*HUB*");
    TImpExp v2("127.0.0.1", server.Port());
    // Position 0 had a shortcut and a group in the first version, position 1 a shortcut and
    // CheckEndPoints, and neither is set now. The writer leaves such fields out, so triples
    // surviving from the first version would be read as part of this one.
    v2.EventTypes = {ee::TEventType("Start speaking"), ee::TEventType("Output")};
    v2.Sources.push_back(TImpExp::TSource());
    v2.Sources[0].FileName = "only a name";
    v2.InsertEvent(NewEvent(1, 7, "the one event", {}));
    // No wait is needed before loading: a save returns after the server has answered the query
    // behind the batch, and that answer comes once the batch is applied.
    v2.Save("*HUB*");
    TImpExp loaded("127.0.0.1", server.Port());
    loaded.Load("*HUB*", false, false, -1);
    EXPECT_EQ(Describe(loaded), Describe(v2));
  }
  std::remove(db.c_str());
  // rmdir removes an empty folder only, so the database file has to go first.
  rmdir(folder);
}

// The client reports why on its own line; the document layer ends the load
// or the save with its error, so that a run never takes a document that did
// not arrive, or one that did not reach the Hub, for success.
TEST(HubDocumentNoServer, LoadAndSaveFailWithTheClientsReportAndChangeNothing) {
  const int port = TTestPeer::FreePort();
  TImpExp doc("127.0.0.1", port);
  doc.EventTypes.emplace_back("Kept");
  testing::internal::CaptureStderr();
  try {
    doc.Load("*HUB*\\x\\", false, false, -1);
    // Records a failure without throwing, so it cannot be mistaken for the expected error in the
    // catch below.
    ADD_FAILURE() << "the load did not fail";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Could not read document from the Hub!");
  }
  const std::string load_err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(load_err,
            "Client: Error: Can't connect remote host: 127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(doc.EventTypes.size(), 1u);
  // The name comes from the path, the text between its last two backslashes, and it is set even
  // though the load then fails. The document's content stays as it was.
  EXPECT_EQ(doc.DocumentName, "x");
  TImpExp out("127.0.0.1", port);
  testing::internal::CaptureStderr();
  try {
    out.Save("*HUB*\\meeting1\\");
    ADD_FAILURE() << "the save did not fail";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Could not write document to the Hub!");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Client: Error: Can't connect remote host: 127.0.0.1:" + std::to_string(port) + "\n");
}

// A save is done only when the server has answered the query that follows
// the batch: it answers once the batch is applied, and closes instead when
// it refuses it.
TEST(HubDocumentPeer, ASaveSucceedsOnlyWhenTheServerConfirmsTheBatch) {
  // The confirming answer needs just the group count of document d; its value does not matter,
  // only that the triple is found.
  const std::string whole = Reply({{"d.EventGroups.Group", "Count", "0"}});
  // A cut connection and a whole reply without the triple raise the same error but differ in the
  // reported line: the client reports the first while reading, and the save itself reports the
  // second. A confirmed save reports nothing.
  static const struct {
    const char* what;
    std::vector<std::string> answer;
    bool saved;
    const char* report;
  } kCases[] = {
      {"confirmed", {whole}, true, ""},
      {"closed at once", {}, false, "Client: Error: Hub server closed the connection\n"},
      {"cut reply",
       {whole.substr(0, 60)},
       false,
       "Client: Error: Hub server closed the connection\n"},
      {"answer without the triple",
       {Reply({})},
       false,
       "Client: Error: Hub server did not confirm the update\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TTestPeer peer(c.answer, true, "</Queries>\n");
    TImpExp doc("127.0.0.1", peer.Port());
    doc.DocumentName = "d";
    testing::internal::CaptureStderr();
    bool saved = true;
    try {
      doc.Save("*HUB*");
    } catch (const TError& e) {
      saved = false;
      EXPECT_STREQ(e.what(), "Could not write document to the Hub!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    EXPECT_EQ(saved, c.saved);
    // The whole batch went out before the query, which asks for the first triple.
    const std::string received = peer.Received();
    EXPECT_NE(received.find("</Updates>\n<Queries>\n<Triple object=\"d.EventGroups.Group\" "
                            "attribute=\"Count\" value=\".*\"/>\n</Queries>\n"),
              std::string::npos)
        << received;
  }
}

// Like the file writer, the Hub writer refuses a text it cannot keep whole,
// before anything is sent, instead of losing part of it.
TEST(HubDocumentPeer, ATextTheHubCannotKeepRefusesTheSaveBeforeItsFirstLine) {
  // The first text is built with an explicit length of 3, since a plain literal would end at its
  // zero byte. The split before \"b\" stops the hex escape from taking the letter as another
  // digit. The last three are U+FFFE, U+FFFF and a surrogate, encoded as UTF-8.
  for (const std::string& bad :
       {std::string("a\0b", 3), std::string("bell\x07"), std::string("\x1b"),
        // Texts the file writer cannot hold: the document could not be saved
        // from the Hub again.
        std::string("a\xEF\xBF\xBE" "b"), std::string("\xEF\xBF\xBF"),
        std::string("\xED\xA0\x80")}) {
    TTestPeer peer({}, true);
    TImpExp doc("127.0.0.1", peer.Port());
    doc.EventTypes.emplace_back("Output");
    // The value of an event's last parameter is the final triple of the whole form. That nothing
    // is received therefore shows that the check runs over the complete document before the first
    // line is sent.
    doc.InsertEvent(NewEvent(0, 0, "", {{"Note", bad}}));
    try {
      doc.Save("*HUB*");
      ADD_FAILURE() << "the save did not fail";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Text cannot be sent to the Hub!");
    }
    EXPECT_EQ(peer.Received(), "");
  }
}

TEST(HubDocumentPeer, AReplyCutShortFailsTheLoadAndAddsNothing) {
  const std::string whole =
      Reply({{"d.EventTypes.Type", "Count", "1"}, {"d.EventTypes.Type.0", "Name", "Output"}});
  // Cutting 14 characters removes the last line, 12 with its line break, and the final two of the
  // line before it. Both triples are still whole in the text, yet the load must refuse it, as the
  // end marker is missing.
  TTestPeer peer({whole.substr(0, whole.size() - 14)}, true, "</Queries>\n");
  TImpExp doc("127.0.0.1", peer.Port());
  testing::internal::CaptureStderr();
  EXPECT_THROW(doc.Load("*HUB*\\d\\", false, false, -1), TError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Client: Error: Hub server closed the connection\n");
  EXPECT_TRUE(doc.EventTypes.empty());
}

}  // namespace

namespace {

// Damaged replies: whatever the bytes, reading ends normally or with the
// conversion error, never with a crash or another exception. Digits are
// never inserted, so that no count grows beyond what the reply holds.
TEST(HubDocumentRead, DamagedRepliesFailCleanly) {
  TImpExp source;
  source.DocumentName = "n";
  Fill(source);
  std::vector<Triple> triples = Written(source);
  const std::string reply = Reply(triples);
  // Favours characters with a meaning in markup, escapes and names, plus a byte that is not valid
  // UTF-8.
  static const char kBytes[] = "<>\"\\&;#x/= \n\rabcXYZ.\xff";
  // A fixed seed makes each run damage the reply in the same way, so a failing round can be
  // repeated from its traced number.
  uint32_t seed = 12345;
  // A linear congruential generator in unsigned arithmetic, which wraps without undefined
  // behaviour. The assignment runs first, then the shifted value is returned; the shift drops the
  // low bits, which repeat after short periods.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int round = 0; round < 300; ++round) {
    std::string damaged = reply;
    // Makes one to eight edits. The check for an empty string also keeps the modulo below from
    // dividing by zero once erasures have used up the text.
    for (int k = 0, edits = 1 + next() % 8; k < edits && !damaged.empty(); ++k) {
      const size_t at = next() % damaged.size();
      switch (next() % 3) {
        case 0:
          damaged.erase(at, 1 + next() % 20);
          break;
        case 1:
          // The size less one leaves out the literal's terminating zero byte.
          damaged.insert(at, 1, kBytes[next() % (sizeof kBytes - 1)]);
          break;
        default:
          damaged[at] = kBytes[next() % (sizeof kBytes - 1)];
      }
    }
    SCOPED_TRACE(round);
    TImpExp doc;
    doc.DocumentName = "n";
    try {
      // The three cycles of 2, 3 and 5 rounds share no factor, so 30 rounds run through all
      // combinations, with forced cameras from -1 to 3.
      const TLoadOptions options{round % 2 == 0, round % 3 == 0, round % 5 - 1};
      // Only the conversion error is caught; another exception would leave the test body and be
      // reported as a failure, with the round from the trace.
      ReadHubDocumentText(doc, damaged, options);
    } catch (const EConvertError&) {
    }
  }
}

}  // namespace
