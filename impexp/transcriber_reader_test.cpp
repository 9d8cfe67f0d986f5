/*
 * Checks how Trans XML becomes speaking events, from stored fixtures and from small documents
 * assembled in code. Turns wraps a case's turns in a complete transcript, WriteInBuild puts it on
 * disk, ReadTranscriber fills a fresh TImpExp, and Describe flattens the events to strings so that
 * a whole timeline compares at once. Table tests reuse one file name for their cases, so a case
 * must be read before the next is written. The rest covers refused input, where the error text and
 * an unfilled document are what count.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/test_support.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(AV_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

// Declaring spk1 and spk2 here fixes their letters as A and B before a turn is read, so the first
// undeclared speaker becomes C. Two tests below cut the XML declaration off by its length, so it
// must stay the first line, spelled exactly as they spell it.
std::string Turns(const std::string& turns) {
  return "<?xml version=\"1.0\"?>\n<Trans><Speakers><Speaker id=\"spk1\"/><Speaker id=\"spk2\"/>"
         "</Speakers><Episode><Section startTime=\"0\">\n" +
         turns + "</Section></Episode></Trans>\n";
}

// "time type person 'text'" per event, in document order.
std::vector<std::string> Describe(const TImpExp& doc) {
  std::vector<std::string> out;
  // An event's Type is an index into EventTypes, and the name is looked up because the index
  // depends on which type the document met first.
  for (const ee::TEvent* e : doc.Events) {
    std::string line = std::to_string(e->Time) + " " + doc.EventTypes[e->Type].Name;
    for (const auto& p : e->Parameters) line += " " + p.Name + "=" + p.Value;
    line += " '" + e->Text + "'";
    out.push_back(line);
  }
  return out;
}

}  // namespace

// Syncs that carry their own channel are read point by point.
TEST(TranscriberReader, ChannelSyncsGiveOneEventEach) {
  TImpExp doc;
  ReadTranscriber(doc, Fixture("channels.trs"));
  // A channel point keeps its words even when they mean silence, hence a stop with 'GAP(OTHER)' or
  // '..'. Stops made by the turn timeline have empty text.
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "0 Start speaking Person=B 'early'",
                               "1500 Start speaking Person=C 'hello'",
                               "2250 Stop speaking Person=A 'GAP(OTHER)'",
                               "6000 Stop speaking Person=B '..'",
                               "7000 Stop speaking Person=D ''",
                           }));
  EXPECT_EQ(TypeNames(doc), (std::vector<std::string>{"Start speaking", "Stop speaking"}));
  ASSERT_EQ(doc.EventGroups.size(), 1u);
  EXPECT_EQ(doc.EventGroups[0].Name, "Speaking");
  // With a single group, 0 and 1 can't both be positions in EventGroups; the start type has 0 and
  // the stop type 1.
  EXPECT_EQ(doc.EventTypes[0].GroupIndex, 0);
  EXPECT_EQ(doc.EventTypes[1].GroupIndex, 1);
}

// The order of checks in ReadChannelSync decides the outcome. A default channel or a following
// node that isn't text returns before the type is added; an unreadable channel or a negative time
// returns after it. The empty channel must count as a chan attribute: taken as absent, its turn
// without a speaker would go to the timeline and add "Stop speaking" instead.
TEST(TranscriberReader, DroppedChannelPointsStillCreateTheirType) {
  static const struct {
    const char* name;
    const char* sync;
    std::vector<std::string> types;
  } kCases[] = {
      {"bad channel, silence", "<Sync time=\"1\" chan=\"x\"/>\n\n", {"Stop speaking"}},
      {"empty channel", "<Sync time=\"1\" chan=\"\"/>\nwords\n", {"Start speaking"}},
      {"negative time", "<Sync time=\"-2\" chan=\"0\"/>\nwords\n", {"Start speaking"}},
      {"default channel", "<Sync time=\"1\" chan=\"default\"/>\nwords\n", {}},
      {"element after the sync", "<Sync time=\"1\" chan=\"0\"/><Event desc=\"b\"/>words\n", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TImpExp doc;
    ReadTranscriber(
        doc, WriteInBuild("dropped.trs", Turns(std::string("<Turn>") + c.sync + "</Turn>\n")));
    EXPECT_TRUE(doc.Events.empty());
    EXPECT_EQ(TypeNames(doc), c.types);
  }
}

// Real transcripts: the speaker is on the turn; Who marks overlap.
TEST(TranscriberReader, TurnsGiveTheSpeakingTimeline) {
  TImpExp doc;
  ReadTranscriber(doc, Fixture("turns.trs"));
  // Where speakers change, as at 3500, the stop comes before the start because Stretch ends the
  // old speakers first. C starts at 9000 and again at 12000 with no stop between, since a speaker
  // who goes on gets a new start for the new words.
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "1130 Start speaking Person=A 'Good morning, everyone.'",
                               "3500 Stop speaking Person=A ''",
                               "3500 Start speaking Person=B 'Morning.'",
                               "4750 Stop speaking Person=B ''",
                               "5200 Start speaking Person=B 'Shall we start?'",
                               "6000 Stop speaking Person=B ''",
                               "6000 Start speaking Person=A 'Yes, let us.'",
                               "6000 Start speaking Person=C 'Fine by me.'",
                               "7100 Stop speaking Person=A ''",
                               "7100 Start speaking Person=C 'I brought slides.'",
                               "8400 Stop speaking Person=C ''",
                               "9000 Start speaking Person=C 'First slide.'",
                               "12000 Start speaking Person=C 'Second slide.'",
                               "13000 Stop speaking Person=C ''",
                               "14000 Start speaking Person=C 'After a pause.'",
                               "15000 Stop speaking Person=C ''",
                           }));
  // The opening silence is the first point, so its type comes first.
  EXPECT_EQ(TypeNames(doc), (std::vector<std::string>{"Stop speaking", "Start speaking"}));
}

// Times trace through ReadTurn: startTime 0.5 opens a stretch at 500 ms, and the blank Sync at 2
// stops it at 2000, not at the turn's end of 3000. With no endTime, Finish does nothing, so B in
// the first case never stops. A time of 3000000 s is 3,000,000,000 ms, above the 32-bit limit of
// 2,147,483,647, so that stretch has no time and is skipped.
TEST(TranscriberReader, TurnCases) {
  static const struct {
    const char* name;
    const char* turns;
    // Just the events are compared. The Who case gives none, yet its empty stretch still adds the
    // "Stop speaking" type.
    std::vector<std::string> events;
  } kCases[] = {
      {"a turn without endTime stops at the next stretch",
       "<Turn speaker=\"spk1\"><Sync time=\"1\"/>\nhi\n</Turn>\n"
       "<Turn speaker=\"spk2\"><Sync time=\"2\"/>\nho\n</Turn>\n",
       {"1000 Start speaking Person=A 'hi'", "2000 Stop speaking Person=A ''",
        "2000 Start speaking Person=B 'ho'"}},
      {"an undeclared speaker gets the next letter",
       "<Turn speaker=\"guest\" endTime=\"2\"><Sync time=\"1\"/>\nhi\n</Turn>\n",
       {"1000 Start speaking Person=C 'hi'", "2000 Stop speaking Person=C ''"}},
      {"a Who out of range speaks for nobody",
       "<Turn speaker=\"spk1\" endTime=\"2\"><Sync time=\"1\"/><Who nb=\"3\"/>\nhi\n</Turn>\n",
       {}},
      {"overlap then silence stops both",
       "<Turn speaker=\"spk1 spk2\"><Sync time=\"1\"/><Who nb=\"1\"/>a<Who nb=\"2\"/>b</Turn>\n"
       "<Turn><Sync time=\"2\"/>\n</Turn>\n",
       {"1000 Start speaking Person=A 'a'", "1000 Start speaking Person=B 'b'",
        "2000 Stop speaking Person=A ''", "2000 Stop speaking Person=B ''"}},
      {"text before the first Sync counts from the turn's start",
       "<Turn speaker=\"spk2\" startTime=\"0.5\" endTime=\"3\">early<Sync time=\"2\"/>\n</Turn>\n",
       {"500 Start speaking Person=B 'early'", "2000 Stop speaking Person=B ''"}},
      {"GAP(OTHER) in a turn is silence",
       "<Turn speaker=\"spk1\" endTime=\"3\"><Sync time=\"1\"/>x<Sync "
       "time=\"2\"/>GAP(OTHER)</Turn>\n",
       {"1000 Start speaking Person=A 'x'", "2000 Stop speaking Person=A ''"}},
      {"entity references are words",
       "<Turn speaker=\"spk1\" endTime=\"2\"><Sync time=\"1\"/>\nR&amp;D "
       "<![CDATA[<ok>]]>\n</Turn>\n",
       {"1000 Start speaking Person=A 'R&D <ok>'", "2000 Stop speaking Person=A ''"}},
      {"times beyond 32 bits drop the stretch",
       "<Turn speaker=\"spk1\"><Sync time=\"3000000\"/>\nlate\n</Turn>\n",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TImpExp doc;
    ReadTranscriber(doc, WriteInBuild("turn_case.trs", Turns(c.turns)));
    EXPECT_EQ(Describe(doc), c.events);
  }
}

// Every speaker speaks exactly while a stretch of theirs lasts: starts and
// stops alternate per person once repeated starts are folded.
TEST(TranscriberReader, EveryStartIsStoppedOnce) {
  TImpExp doc;
  ReadTranscriber(doc, Fixture("turns.trs"));
  // A person not met before reads as false, so a stop that precedes the person's first start fails
  // too.
  std::map<std::string, bool> speaking;
  for (const ee::TEvent* e : doc.Events) {
    const std::string& person = e->Parameters.at(0).Value;
    const bool start = doc.EventTypes[e->Type].Name == "Start speaking";
    if (!start) {
      EXPECT_TRUE(speaking[person]) << person << " stops at " << e->Time << " without speaking";
    }
    speaking[person] = start;
  }
  // This needs a transcript whose last speaker is stopped by a later stretch or by an endTime;
  // Finish leaves speakers on when no turn end is pending.
  for (const auto& [person, on] : speaking) EXPECT_FALSE(on) << person << " never stops";
}

TEST(TranscriberReader, EncodingsAndDeclarationsOfRealFiles) {
  testing::internal::CaptureStderr();
  TImpExp doc;
  ReadTranscriber(doc, Fixture("latin1.trs"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the missing DTD is never looked for
  // The expected bytes are UTF-8, the encoding in which libxml2 hands out text whatever the file's
  // own.
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "500 Start speaking Person=A 'Caf\xc3\xa9 cr\xc3\xa8me, s'il vous "
                               "pla\xc3\xaet.'",
                               "2000 Stop speaking Person=A ''",
                           }));
}

TEST(TranscriberReader, NeverReadsExternalEntities) {
  testing::internal::CaptureStderr();
  TImpExp doc;
  ReadTranscriber(doc, Fixture("entities/entities.trs"));
  testing::internal::GetCapturedStderr();
  // Stops the test before Events[0] is touched, and keeps the search below from passing on an
  // empty list.
  ASSERT_FALSE(doc.Events.empty());
  EXPECT_EQ(doc.Events[0]->Text, "Hello there");
  for (const ee::TEvent* e : doc.Events) EXPECT_EQ(e->Text.find("TOPSECRET"), std::string::npos);
}

TEST(TranscriberReader, FileErrors) {
  static const struct {
    const char* name;
    // The paths are built when the table is, so these files all exist before the loop starts and
    // each needs a name of its own.
    std::string path;
    const char* message;
  } kCases[] = {
      {"missing", std::string(AV_BINARY_DIR) + "/no such transcript.trs", "Could not open file!"},
      {"not well-formed", WriteInBuild("broken.trs", "<Trans><Episode></Trans>"),
       "Could not open file!"},
      {"other root", WriteInBuild("other.trs", "<annotation/>"), "Document of the wrong type!"},
      {"nested 10,000 levels deep",
       WriteInBuild(
           "deep.trs", "<Trans>" +
                           [] {
                             // The nesting is well formed, so it is the depth alone that has to be
                             // refused.
                             std::string open, close;
                             for (int i = 0; i < 10000; ++i)
                               open += "<Episode>", close += "</Episode>";
                             return open + close;
                           }() +
                           "</Trans>"),
       "Could not open file!"},
      {"entities that expand exponentially",
       WriteInBuild("laughs.trs",
                    [] {
                      std::string d = "<!DOCTYPE Trans [<!ENTITY l0 \"lol\">";
                      // Each level names the one below ten times, so l9 stands for 10^9 copies of
                      // the three letters in l0.
                      for (int i = 1; i < 10; ++i) {
                        d += "<!ENTITY l" + std::to_string(i) + " \"";
                        for (int j = 0; j < 10; ++j) d += "&l" + std::to_string(i - 1) + ";";
                        d += "\">";
                      }
                      // An XML declaration may stand only at the very start, so the one from Turns
                      // is cut off before its text follows the DOCTYPE.
                      return d + "]>" +
                             Turns("<Turn speaker=\"spk1\"><Sync time=\"1\"/>&l9;</Turn>")
                                 .substr(std::string("<?xml version=\"1.0\"?>\n").size());
                    }()),
       "Could not open file!"},  // libxml2's own guard refuses these at parsing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TImpExp doc;
    testing::internal::CaptureStderr();
    try {
      ReadTranscriber(doc, c.path);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Ends the capture in each pass; googletest allows one stderr capture at a time.
    testing::internal::GetCapturedStderr();
    // The errors come before any turn is read, so not even a type is left behind.
    EXPECT_TRUE(doc.EventTypes.empty());
  }
}

// 20 KB of declaration used 30,000 times would make 600 MB of words.
TEST(TranscriberReader, RefusesEntitiesThatExpandTooFar) {
  // One flat level of references, so the file itself stays near 110 KB, and the error differs from
  // that of the nested entities above.
  const std::string refs = [] {
    std::string r;
    for (int i = 0; i < 30000; ++i) r += "&a;";
    return r;
  }();
  const std::string path = WriteInBuild(
      "quadratic.trs", "<?xml version=\"1.0\"?>\n<!DOCTYPE Trans [<!ENTITY a \"" +
                           std::string(20000, 'x') + "\">]>\n" +
                           Turns("<Turn speaker=\"spk1\"><Sync time=\"1\"/>" + refs + "</Turn>")
                               .substr(std::string("<?xml version=\"1.0\"?>\n").size()));
  TImpExp doc;
  try {
    ReadTranscriber(doc, path);
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Document expands too far!");
  }
  EXPECT_TRUE(doc.Events.empty());
}

// The person is the character 65 + channel, modulo 256.
TEST(TranscriberReader, ChannelLetters) {
  // 2147483647 + 65 is 0x80000040, whose low byte is 0x40, '@'; 191 + 65 is 256, whose low byte is
  // 0.
  static const struct {
    const char* chan;
    char letter;
  } kCases[] = {{"0", 'A'},          {"25", 'Z'},          {"-1", '@'},  {" 3 ", 'D'},
                {"2147483647", '@'}, {"-2147483648", 'A'}, {"191", '\0'}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chan);
    TImpExp doc;
    ReadTranscriber(
        doc, WriteInBuild("letters.trs", Turns(std::string("<Turn><Sync time=\"1\" chan=\"") +
                                               c.chan + "\"/>\nhi\n</Turn>")));
    ASSERT_EQ(doc.Events.size(), 1u);
    // Built by count, so that the zero character compares as a string of length one and not as an
    // empty one.
    EXPECT_EQ(doc.Events[0]->Parameters.at(0).Value, std::string(1, c.letter));
  }
  // The reader subtracts one only from a positive nb. The smallest 32-bit number therefore selects
  // nobody instead of overflowing, and the words give no event.
  TImpExp doc;
  ReadTranscriber(doc, WriteInBuild("who.trs", Turns("<Turn speaker=\"spk1\" endTime=\"2\">"
                                                     "<Sync time=\"1\"/><Who nb=\"-2147483648\"/>"
                                                     "\nhi\n</Turn>")));
  EXPECT_TRUE(doc.Events.empty());
}
