/*
 * Checks the in-memory document without reading or writing any document: ordered event insertion,
 * lookup of types and groups, the standard type table, time conversion, and the handover from a
 * staging document. Each test builds its own documents, so no state passes between tests. Small
 * helpers build events and sources and flatten the event list into strings, so that order and
 * content are compared in one step.
 */
#include "impexp/impexp.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/conversions.h"
#include "platform/shortcuts.h"

namespace {

// The caller owns the returned event until InsertEvent takes it over; the document's destructor
// then deletes it, so the tests free nothing themselves.
ee::TEvent* NewEvent(int32_t type, int32_t time, const std::string& text = "") {
  auto* e = new ee::TEvent;
  e->Type = type;
  e->Time = time;
  e->Text = text;
  return e;
}

// Time and text are joined without a separator: an event at 5 with text "a" gives "5a".
std::vector<std::string> Texts(const TImpExp& doc) {
  std::vector<std::string> out;
  for (const auto* e : doc.Events) out.push_back(std::to_string(e->Time) + e->Text);
  return out;
}

TImpExp::TSource Source(int32_t camera, uint32_t rate, uint32_t scale, int32_t offset = 0) {
  TImpExp::TSource s;
  s.Camera = camera;
  s.Rate = rate;
  s.Scale = scale;
  s.Offset = offset;
  return s;
}

}  // namespace

TEST(Document, NewDocumentIsEmpty) {
  TImpExp doc;
  EXPECT_TRUE(doc.EventGroups.empty() && doc.EventTypes.empty() && doc.Sources.empty() &&
              doc.Events.empty());
  EXPECT_FALSE(doc.TimeFormat);
  EXPECT_TRUE(doc.IsFile);
  EXPECT_EQ("", doc.DocumentName);
  EXPECT_NE(nullptr, doc.HubClient);
}

TEST(Document, InsertEventKeepsTimeOrderAndEqualTimesInInsertionOrder) {
  TImpExp doc;
  // The first event and the later ones at 5 are appended, since the last event's time is not above
  // theirs. 3, 1 and -2 are earlier than the last event and are placed by bisection.
  doc.InsertEvent(NewEvent(0, 5, "a"));
  doc.InsertEvent(NewEvent(0, 3));
  doc.InsertEvent(NewEvent(0, 5, "b"));
  doc.InsertEvent(NewEvent(0, 1));
  doc.InsertEvent(NewEvent(0, -2));
  doc.InsertEvent(NewEvent(0, 5, "c"));
  EXPECT_EQ((std::vector<std::string>{"-2", "1", "3", "5a", "5b", "5c"}), Texts(doc));
}

TEST(Document, TypeLookupIgnoresCaseGroupLookupDoesNot) {
  TImpExp doc;
  EXPECT_EQ(0, doc.AddStandardEventType(0));
  EXPECT_EQ(0, doc.FindEventType("output"));
  EXPECT_EQ(0, doc.FindOrAddEventType("OUTPUT"));
  EXPECT_EQ(-1, doc.FindEventType("Outputs"));
  EXPECT_EQ(1, doc.FindOrAddEventType("Head"));
  EXPECT_EQ(2u, doc.EventTypes.size());

  EXPECT_EQ(0, doc.FindOrAddGroup("Speaking"));
  EXPECT_EQ(-1, doc.FindGroup("speaking"));
  EXPECT_EQ(1, doc.FindOrAddGroup("speaking"));
  // The meaning comes from ee::kDefaultMeaning, which FindOrAddGroup gives to a group it creates.
  EXPECT_EQ("State", doc.EventGroups[1].Meaning);
  EXPECT_TRUE(doc.EventGroups[1].Enabled);
  // AddGroup does not look for a namesake.
  EXPECT_EQ(2, doc.AddGroup(ee::TEventTypeGroup("Speaking", "Other", false)));
  // Groups 0 and 2 now share a name; the scan runs from the front, so the lower index wins.
  EXPECT_EQ(0, doc.FindGroup("Speaking"));
}

TEST(Document, StandardEventTypes) {
  TImpExp doc;
  // Row 2 goes into an empty document, so its group has to be created on the way. GroupIndex 1
  // comes from the table row, not from the order of adding.
  EXPECT_EQ(0, doc.AddStandardEventType(2));
  ASSERT_EQ(1u, doc.EventGroups.size());
  EXPECT_EQ("Speaking", doc.EventGroups[0].Name);
  EXPECT_EQ("State", doc.EventGroups[0].Meaning);
  const ee::TEventType& stop = doc.EventTypes[0];
  EXPECT_EQ("Stop speaking", stop.Name);
  EXPECT_EQ(0, stop.Group);
  EXPECT_EQ(1, stop.GroupIndex);
  EXPECT_EQ("F3", ShortCutToText(stop.Key));

  EXPECT_EQ(1, doc.AddStandardEventType(1));
  EXPECT_EQ(1u, doc.EventGroups.size());
  EXPECT_EQ("Start speaking", doc.EventTypes[1].Name);
  EXPECT_EQ(0, doc.EventTypes[1].Group);
  EXPECT_EQ(0, doc.EventTypes[1].GroupIndex);
  EXPECT_EQ("F2", ShortCutToText(doc.EventTypes[1].Key));

  static const char* const kNames[] = {"Output", "Start speaking", "Stop speaking",
                                       "Graph",  "Setup",          "Detector"};
  // Indexes follow the order of adding, not n: "Stop speaking" is at 0, "Start speaking" at 1, and
  // "Output" is appended at 2.
  for (int n = 0; n < 6; ++n) {
    const int index = doc.AddStandardEventType(n);
    EXPECT_EQ(kNames[n], doc.EventTypes[index].Name);
    EXPECT_EQ(index, doc.AddStandardEventType(n));  // a second call adds nothing
  }
  EXPECT_EQ(6u, doc.EventTypes.size());
  EXPECT_EQ(-1, doc.EventTypes[doc.FindEventType("Setup")].Group);
  EXPECT_EQ(0, doc.EventTypes[doc.FindEventType("Setup")].Key);

  // A type already there under another case is reused, whatever it holds.
  TImpExp other;
  // The name match returns before the row's group is looked up, which is why no group appears.
  other.FindOrAddEventType("start SPEAKING");
  EXPECT_EQ(0, other.AddStandardEventType(1));
  EXPECT_TRUE(other.EventGroups.empty());
  EXPECT_THROW(other.AddStandardEventType(6), std::out_of_range);
}

TEST(Document, ConvertTime) {
  TImpExp doc;
  // Camera 1 is listed twice and the first entry counts: 1000 ms at 25 frames per second gives 25
  // frames, not 50.
  doc.Sources = {Source(1, 25, 1, 40), Source(2, 30000, 1001), Source(1, 50, 1), Source(3, 4, 1),
                 Source(4, 0, 1)};
  // For camera 2, 1 * 1000 * 1001 / 30000 is 33.37, rounded to 33. In the last case 2147483647 *
  // 40 exceeds 32 bits, and its low 32 bits read as -40.
  static const struct {
    int32_t camera, time;
    bool from_frames, to_frames;
    int32_t expected;
  } kCases[] = {
      {1, 1000, false, true, 25},
      {1, 3, true, false, 120},
      {2, 1, true, false, 33},
      {1, 1000, true, true, 1000},
      {9, 1000, false, true, 1000},  // no source: unchanged
      {1, 1000, false, false, 1000},
      {3, 625, false, true, 3},  // 2.5 frames: half away from zero
      {3, -625, false, true, -3},
      {3, 375, false, true, 2},  // 1.5 -> 2
      {1, 2147483647, true, false, static_cast<int32_t>(85899345880LL & 0xFFFFFFFF)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.camera) + " " + std::to_string(c.time));
    EXPECT_EQ(c.expected, doc.ConvertTime(c.camera, c.time, c.from_frames, c.to_frames));
  }
  // A frame rate of 0 has no millisecond time.
  EXPECT_THROW(doc.ConvertTime(4, 10, true, false), EConvertError);
  // The first entry for a camera decides here too. A result of 0 can mean a zero offset or no such
  // source.
  EXPECT_EQ(40, doc.SourceOffset(1));
  EXPECT_EQ(0, doc.SourceOffset(2));
  EXPECT_EQ(0, doc.SourceOffset(7));
}

TEST(Document, TakeContentsOfReplacesTablesAndMergesEvents) {
  TImpExp doc;
  doc.FindOrAddGroup("Old");
  doc.InsertEvent(NewEvent(0, 5, "old"));
  doc.InsertEvent(NewEvent(0, 1, "old"));
  doc.DocumentName = "kept";

  TImpExp staging;
  // Copying the tables first puts "Old" at index 0 of staging, so "New" gets index 1 and both
  // survive when staging's groups replace those of doc.
  staging.CopyTablesFrom(doc);
  staging.FindOrAddGroup("New");
  staging.TimeFormat = true;
  staging.Sources.push_back(Source(1, 25, 1));
  staging.FindOrAddEventType("Head");
  staging.InsertEvent(NewEvent(0, 0, "new"));
  staging.InsertEvent(NewEvent(0, 5, "new"));
  staging.InsertEvent(NewEvent(0, 9, "new"));
  doc.TakeContentsOf(staging);

  // At time 5 the receiving document's event comes before the one taken over.
  EXPECT_EQ((std::vector<std::string>{"0new", "1old", "5old", "5new", "9new"}), Texts(doc));
  ASSERT_EQ(2u, doc.EventGroups.size());
  EXPECT_EQ("New", doc.EventGroups[1].Name);
  EXPECT_TRUE(doc.TimeFormat);
  EXPECT_EQ(1u, doc.Sources.size());
  EXPECT_EQ(1u, doc.EventTypes.size());
  EXPECT_EQ("kept", doc.DocumentName);
  // The event pointers themselves moved, so staging must no longer hold them: each document
  // deletes what its own list contains.
  EXPECT_TRUE(staging.Events.empty() && staging.EventGroups.empty() && staging.EventTypes.empty());
}
