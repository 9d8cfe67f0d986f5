/*
 * Reads AVEvents documents from fixtures and from files written into a folder per test, and
 * compares the resulting tables as lines of text. The line builders turn groups, types, sources
 * and events into strings, and the kSections constants hold what sections.xml must give by
 * whichever route it is read: dispatcher, stream, tree or TImpExp::Load. Events and types refer to
 * their types and groups by index, so the order of the tables is part of the expected result. The
 * writer is tested by reading its output back and by comparing bytes with fixtures. Failure cases
 * start with a filled document or file and check that it is left as it was.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/test_support.h"
#include "platform/shortcuts.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
  return std::string(AV_SOURCE_DIR) + "/tests/fixtures/avevents/" + name;
}

/// A fresh folder per test, removed afterwards.
class AVEventsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so tests of this fixture do not touch each other's
    // files. Clearing it first removes what an aborted run left behind, which would upset the
    // checks on FilesInDir.
    dir_ = fs::path(AV_BINARY_DIR) / "avevents_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // directory_iterator gives no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Keeps the order of the parameters and shows empty values, so "[Person=]" differs from a
// parameter that is absent.
std::string ParamsText(const TParameters& params) {
  std::string out;
  for (const auto& p : params) out += "[" + p.Name + "=" + p.Value + "]";
  return out;
}

// One line per event: time, type index, text, parameters.
std::vector<std::string> EventLines(const TImpExp& doc) {
  std::vector<std::string> lines;
  // An event without text shows two blanks in a row, as in "100 0  [Camera=1]".
  for (const auto* e : doc.Events)
    lines.push_back(std::to_string(e->Time) + " " + std::to_string(e->Type) + " " + e->Text + " " +
                    ParamsText(e->Parameters));
  return lines;
}

std::vector<std::string> GroupLines(const TImpExp& doc) {
  std::vector<std::string> lines;
  for (const auto& g : doc.EventGroups)
    lines.push_back(g.Name + "|" + g.Meaning + "|" + (g.Enabled ? "1" : "0"));
  return lines;
}

// Secondary keys follow the parameters, each as key, offset and parameters: "F5,0,[Side=right]".
// CheckEndPoints is not part of the line, so a test that cares about it has to look at the field
// itself.
std::vector<std::string> TypeLines(const TImpExp& doc) {
  std::vector<std::string> lines;
  for (const auto& t : doc.EventTypes) {
    std::string line = t.Name + "|" + ShortCutToText(t.Key) + "|" + std::to_string(t.Group) + "|" +
                       std::to_string(t.GroupIndex) + "|" + std::to_string(t.Offset) + "|" +
                       ParamsText(t.Parameters);
    for (const auto& k : t.SecondaryKeys)
      line += "|" + ShortCutToText(k.Key) + "," + std::to_string(k.Offset) + "," +
              ParamsText(k.Parameters);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> SourceLines(const TImpExp& doc) {
  std::vector<std::string> lines;
  for (const auto& s : doc.Sources) {
    std::ostringstream line;
    // Length comes before the size here: "cam1.avi|1|1000|100|720|576|0|25|1" is offset 1000,
    // length 100, then 720 by 576.
    line << s.FileName << "|" << s.Camera << "|" << s.Offset << "|" << s.Length << "|" << s.Width
         << "|" << s.Height << "|" << s.Loop << "|" << s.Rate << "|" << s.Scale;
    lines.push_back(line.str());
  }
  return lines;
}

using Lines = std::vector<std::string>;

// An empty Meaning element gives an empty meaning, while a missing one gives the default.
// "Speaking" and "speaking" stay two groups, so group names differ by case. "Group 7" has the form
// of the name ResolveGroup makes for an ID that no group declares: enabled, with the default
// meaning, and appended last.
const Lines kSectionsGroups = {
    "Speaking|State|1", "Quiet|State|0", "Odd|State|0",     "Persons|State|1",
    "Empty meaning||1", "speaking|M|1",  "Group 7|State|1",
};
// The third field is an index into the group table, not the ID in the file: 6 is "Group 7", the
// last of the seven groups. -1 stands for no group.
const Lines kSectionsTypes = {
    "Start speaking|F2|0|0|0|",
    "Stop speaking|F3|-1|-1|0|",
    "Head||6|0|0|",
    "Hand|Ctrl+H|6|1|5|[Person=][Side=left]|F5,0,[Side=right]|Shift+F6,-4,",
    "Slide||-1|-1|0|",
};
// The last row shows the fallback for each number: -1 for the camera, 1 for rate and scale, 0 for
// the rest. An attribute that is no number, such as a Camera of "abc", falls back the same way.
const Lines kSectionsSources = {
    "cam1.avi|1|1000|100|720|576|0|25|1",
    "cam2.avi|-1|40|0|0|0|1|1|1",
    "|-1|0|0|0|0|0|1|1",
};
// Events are in ascending order of time, and the second field is an index into kSectionsTypes: 3
// is Hand.
const Lines kSectionsEvents = {
    "100 0  [Camera=1][Person=Bob]",
    "300 4  [Camera=x]",
    "1200 0 hello [Person=Anna]",
    "1200 3 AT&T [Company=AT&T <x>]",
};

void ExpectSectionsDocument(const TImpExp& doc) {
  EXPECT_EQ(kSectionsGroups, GroupLines(doc));
  EXPECT_EQ(kSectionsTypes, TypeLines(doc));
  EXPECT_EQ(kSectionsSources, SourceLines(doc));
  EXPECT_FALSE(doc.TimeFormat);
  EXPECT_EQ(kSectionsEvents, EventLines(doc));
}

}  // namespace

TEST(AVEventsReader, EverySectionAndEveryDroppedElement) {
  TImpExp doc;
  // Goes through the dispatcher that picks a reader by content, whereas most tests below call
  // ReadAVEvents directly.
  ReadFileByContent(doc, Fixture("sections.xml"), TLoadOptions{});
  ExpectSectionsDocument(doc);
}

namespace {

// A document counted in frames whose camera 1 runs at 25 frames a second.
void CountInFramesOfCamera1(TImpExp& doc) {
  doc.TimeFormat = true;
  TImpExp::TSource s;
  s.Camera = 1;
  s.Rate = 25;
  doc.Sources.push_back(s);
}

}  // namespace

TEST(AVEventsReader, LoadOptions) {
  {
    SCOPED_TRACE("forcedCamera replaces an existing Camera parameter only");
    TImpExp doc;
    TLoadOptions forced;
    forced.forcedCamera = 5;
    ReadAVEvents(doc, Fixture("sections.xml"), forced);
    // Camera=x is replaced as well, so that event survives, and the two events without a Camera do
    // not gain one.
    EXPECT_EQ((Lines{"100 0  [Camera=5][Person=Bob]", "300 4  [Camera=5]",
                     "1200 0 hello [Person=Anna]", "1200 3 AT&T [Company=AT&T <x>]"}),
              EventLines(doc));
  }
  {
    SCOPED_TRACE("addSourceOffset: a Camera that is no number drops the event");
    TImpExp doc;
    TLoadOptions offsets;
    offsets.addSourceOffset = true;
    ReadAVEvents(doc, Fixture("sections.xml"), offsets);
    // Camera 1 has an offset of 1000, which moves the event from 100 to 1100. Camera=x raises a
    // conversion error inside Guarded, which drops that event alone. Events without a Camera keep
    // their times.
    EXPECT_EQ((Lines{"1100 0  [Camera=1][Person=Bob]", "1200 0 hello [Person=Anna]",
                     "1200 3 AT&T [Company=AT&T <x>]"}),
              EventLines(doc));
  }
  {
    SCOPED_TRACE("skipSources keeps the document's sources and unit and converts times");
    TImpExp doc;
    CountInFramesOfCamera1(doc);
    TLoadOptions skip;
    skip.skipSources = true;
    ReadAVEvents(doc, Fixture("sections.xml"), skip);
    // With skipSources the reader neither adds the file's sources nor sets TimeFormat, so the unit
    // and the source set up above remain.
    EXPECT_TRUE(doc.TimeFormat);
    EXPECT_EQ(1u, doc.Sources.size());
    // 100 ms at 25 fps is 2.5 frames, rounded away from zero.
    EXPECT_EQ((Lines{"3 0  [Camera=1][Person=Bob]", "1200 0 hello [Person=Anna]",
                     "1200 3 AT&T [Company=AT&T <x>]"}),
              EventLines(doc));
  }
}

// TImpExp::Load takes the options one by one; each must reach the reader as
// the field it names.
TEST(AVEventsReader, LoadHandsEachOptionToTheReader) {
  const auto describe = [](const TImpExp& doc) {
    // Sources and time unit are included because skipSources shows its effect there as well as in
    // the event times.
    Lines all = SourceLines(doc);
    all.push_back(doc.TimeFormat ? "Frames" : "Milliseconds");
    for (const std::string& line : EventLines(doc)) all.push_back(line);
    return all;
  };
  TLoadOptions skip, offsets, forced;
  skip.skipSources = true;
  offsets.addSourceOffset = true;
  forced.forcedCamera = 3;
  // Each set after the first differs from the defaults in one field, so an option passed on in the
  // wrong place changes the result.
  for (const TLoadOptions& o : {TLoadOptions{}, skip, offsets, forced}) {
    SCOPED_TRACE(std::to_string(o.skipSources) + std::to_string(o.addSourceOffset) +
                 std::to_string(o.forcedCamera));
    TImpExp loaded, read;
    // Both documents start with the same source, since skipSources converts times with the rates
    // the document already holds.
    CountInFramesOfCamera1(loaded);
    CountInFramesOfCamera1(read);
    loaded.Load(Fixture("sections.xml"), o.skipSources, o.addSourceOffset, o.forcedCamera);
    ReadAVEvents(read, Fixture("sections.xml"), o);
    EXPECT_EQ(describe(read), describe(loaded));
  }
}

TEST(AVEventsReader, FileTimeUnit) {
  TImpExp doc;
  ReadAVEvents(doc, Fixture("frames.xml"), TLoadOptions{});
  EXPECT_TRUE(doc.TimeFormat);
  // The file counts in frames and the document takes over that unit, so the times arrive
  // unconverted.
  EXPECT_EQ((Lines{"3 0  [Camera=1]", "25 0  [Camera=2]", "50 0  "}), EventLines(doc));

  TImpExp ms;
  TImpExp::TSource s;
  s.Camera = 1;
  s.Rate = 25;
  ms.Sources.push_back(s);
  TLoadOptions skip;
  skip.skipSources = true;
  ReadAVEvents(ms, Fixture("frames.xml"), skip);
  // The document's own unit of milliseconds stays, so the event at frame 3 of camera 1 becomes 3 *
  // 1000 / 25 = 120 ms. Events are placed by their converted time, which moves it from first to
  // last.
  EXPECT_FALSE(ms.TimeFormat);
  // Camera 2 has no source: its time stays; an event without Camera is not converted.
  EXPECT_EQ((Lines{"25 0  [Camera=2]", "50 0  ", "120 0  [Camera=1]"}), EventLines(ms));
}

TEST(AVEventsReader, ReadingAddsToWhatTheDocumentHolds) {
  TImpExp doc;
  doc.FindOrAddGroup("Persons");
  doc.FindOrAddEventType("hand");
  // InsertEvent takes over the pointer, so the test does not delete the event.
  auto* e = new ee::TEvent;
  e->Time = 1200;
  e->Text = "earlier";
  doc.InsertEvent(e);
  ReadAVEvents(doc, Fixture("sections.xml"), TLoadOptions{});
  // The count is still seven because the file's Persons joins the existing group instead of adding
  // an eighth.
  ASSERT_EQ(7u, doc.EventGroups.size());
  EXPECT_EQ("Persons", doc.EventGroups[0].Name);  // reused by the file's group 21
  EXPECT_EQ("hand", doc.EventTypes[0].Name);      // the file's Hand is this type
  // A type the document already has is only mapped to the file's ID. Its key, group and parameters
  // are not filled in from the file, so Side=left does not appear.
  EXPECT_TRUE(doc.EventTypes[0].Parameters.empty());
  ASSERT_EQ(5u, doc.Events.size());
  EXPECT_EQ("earlier", doc.Events[2]->Text);  // before the file's events of equal time
  // The file's Hand event now points at the existing type at index 0. In a document that starts
  // empty the same event has type 3.
  EXPECT_EQ(0, doc.Events[4]->Type);
  EXPECT_EQ("AT&T", doc.Events[4]->Text);
}

TEST_F(AVEventsFiles, LayoutsTheStreamCannotTakeGiveTheSameDocument) {
  std::string original = ReadAll(Fixture("sections.xml"));
  // Returns the text without the first stretch from one marker through the other, and that stretch
  // itself. It works on original by reference, which is why the blocks below swap an edited text
  // into original before they call it. Both markers must occur in the text.
  const auto cut = [&original](const std::string& from, const std::string& to) {
    const size_t a = original.find(from);
    const size_t b = original.find(to, a) + to.size();
    return std::make_pair(original.substr(0, a) + original.substr(b), original.substr(a, b - a));
  };
  const auto insert_before = [](std::string text, const std::string& where,
                                const std::string& what) {
    return text.insert(text.find(where), what);
  };
  std::vector<std::pair<std::string, std::string>> variants;
  {  // File before every other section
    // The stream meets Groups after File, a section that belongs earlier, and throws TNeedTree.
    auto [rest, file] = cut("<File>", "</File>");
    variants.push_back({"file_first", insert_before(rest, "<Groups>", file)});
  }
  {  // both EventTypes sections after the Files
    // The second cut needs a text that no longer holds the first section, so rest is swapped in
    // and afterwards out again, which restores original for the later variants. The two sections
    // keep their order because only the first of a name is read.
    auto [rest, types] = cut("<EventTypes>", "</EventTypes>");
    original.swap(rest);
    auto [rest2, second] = cut("<EventTypes>", "</EventTypes>");
    original.swap(rest);
    variants.push_back({"types_after_file", insert_before(rest2, "</AVEvents>", types + second)});
  }
  {  // TimeFormat after the events
    // This one does not call for the tree: the events were already read as milliseconds, so a late
    // unit of Milliseconds changes nothing and the stream carries on.
    auto [rest, tf] = cut("<TimeFormat>", "</TimeFormat>");
    variants.push_back({"unit_last", insert_before(rest, "  </File>", tf)});
  }
  {  // a time unit of frames after the events
    std::string frames = original;
    // 24 is the length of "<TimeFormat>Milliseconds", 12 characters each for the tag and the word.
    // The closing tag stays in place.
    frames.replace(frames.find("<TimeFormat>Milliseconds"), 24, "<TimeFormat>Frames");
    original.swap(frames);
    auto [rest, tf] = cut("<TimeFormat>", "</TimeFormat>");
    original.swap(frames);
    variants.push_back({"frames_last", insert_before(rest, "  </File>", tf)});
  }
  {  // a source after the events
    auto [rest, source] = cut("<Source Camera=\"abc\"", "</Source>");
    variants.push_back({"source_last", insert_before(rest, "  </File>", source)});
  }
  for (const auto& [name, text] : variants) {
    SCOPED_TRACE(name);
    WriteAll(Path(name + ".xml"), text);
    TImpExp doc;
    ReadFileByContent(doc, Path(name + ".xml"), TLoadOptions{});
    // These two cannot be held against the whole expected document: one ends in frames, and in the
    // other a source has moved to the end, which may change the order of the sources.
    if (name == "source_last" || name == "frames_last") {
      EXPECT_EQ(kSectionsEvents, EventLines(doc));
      EXPECT_EQ(3u, doc.Sources.size());
      EXPECT_EQ(name == "frames_last", doc.TimeFormat);
    } else {
      ExpectSectionsDocument(doc);
    }
  }
}

TEST_F(AVEventsFiles, DispatchErrors) {
  const std::string truncated = Path("truncated.xml");
  const std::string whole = ReadAll(Fixture("sections.xml"));
  // The events have been read by the time the stream reaches the missing end, so this case shows
  // that the staging document is thrown away.
  WriteAll(truncated, whole.substr(0, whole.size() - 20));  // malformed only at its end
  const std::string empty = Path("empty.xml");
  WriteAll(empty, "");
  static const struct {
    std::string path;
    const char* message;
  } kCases[] = {
      {Fixture("not_xml.txt"), "Could not open file!"},
      {Fixture("no_such_file.xml"), "Could not open file!"},
      {empty, "Could not open file!"},
      {truncated, "Could not open file!"},
      {Fixture("wrong_root.xml"), "Document of the wrong type!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    TImpExp doc;
    // The group and the event are there to be lost: a reader that cleared or filled the caller's
    // document before it failed would change the counts checked below.
    doc.FindOrAddGroup("Kept");
    doc.InsertEvent(new ee::TEvent);
    try {
      ReadFileByContent(doc, c.path, TLoadOptions{});
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(c.message, e.what());
    }
    // The document is as it was.
    EXPECT_EQ(Lines{"Kept|State|1"}, GroupLines(doc));
    EXPECT_TRUE(doc.EventTypes.empty());
    EXPECT_EQ(1u, doc.Events.size());
  }
  // The reader checks its own root as well.
  TImpExp doc;
  EXPECT_THROW(ReadAVEvents(doc, Fixture("wrong_root.xml"), TLoadOptions{}), TError);
}

TEST_F(AVEventsFiles, WrittenDocumentReadsBackWithTheListedLossesOnly) {
  TImpExp doc;
  ReadAVEvents(doc, Fixture("sections.xml"), TLoadOptions{});
  doc.EventTypes[1].CheckEndPoints = true;  // carried through the Hub only
  auto* e = new ee::TEvent;
  e->Type = 2;
  e->Time = -5;
  e->Text = "<b>bold</b> & \"quoted\" 'x'";
  // The last value is literal text that looks like entities. It has to come back as typed, neither
  // decoded once too often nor escaped twice.
  e->Parameters = {{"Empty", ""}, {"Path", "C:\\Video\\a.avi"}, {"Entity", "&amp; &#38;"}};
  doc.InsertEvent(e);
  // A rate of 30000 over 1001 shows that the scale is written too and not left at its default of
  // 1.
  doc.Sources[0].Rate = 30000;
  doc.Sources[0].Scale = 1001;
  // Changes the unit only. The times are not converted, so the same numbers are expected back.
  doc.TimeFormat = true;

  WriteAVEvents(doc, Path("out.xml"));
  TImpExp back;
  ReadAVEvents(back, Path("out.xml"), TLoadOptions{});

  EXPECT_EQ(GroupLines(doc), GroupLines(back));
  // Holds for Hand's empty Person parameter too: a type's parameters are read from attributes,
  // where an empty value survives.
  EXPECT_EQ(TypeLines(doc), TypeLines(back));
  EXPECT_EQ(SourceLines(doc), SourceLines(back));
  EXPECT_TRUE(back.TimeFormat);
  EXPECT_FALSE(back.EventTypes[1].CheckEndPoints);
  // The event at -5 was inserted last but sorts first, so its line is the one at index 0. The
  // other lines must come back unchanged.
  Lines expected = EventLines(doc);
  // An event parameter with an empty value is written as an empty element,
  // which reads back as no parameter.
  expected[0] = "-5 2 <b>bold</b> & \"quoted\" 'x' [Path=C:\\Video\\a.avi][Entity=&amp; &#38;]";
  EXPECT_EQ(expected, EventLines(back));
}

TEST_F(AVEventsFiles, EightBitTextsAreWrittenAsTheCharactersTheyStandFor) {
  TImpExp doc;
  doc.FindOrAddEventType("Head");
  auto* e = new ee::TEvent;
  e->Text = "M\xFCller";  // ISO-8859-1
  // The name is split before its e, which would otherwise count as a further digit of \xDF. One
  // event mixes both encodings, so the writer has to judge each text by itself and leave the UTF-8
  // value as it is instead of encoding it a second time.
  e->Parameters = {{"Gr\xF6\xDF"
                    "e",
                    "\xE4"},
                   {"Name", "M\xC3\xBCller"}};  // and UTF-8
  doc.InsertEvent(e);
  WriteAVEvents(doc, Path("out.xml"));
  TImpExp back;
  ReadAVEvents(back, Path("out.xml"), TLoadOptions{});
  ASSERT_EQ(1u, back.Events.size());
  EXPECT_EQ("M\xC3\xBCller", back.Events[0]->Text);
  EXPECT_EQ(
      "[Gr\xC3\xB6\xC3\x9F"
      "e=\xC3\xA4][Name=M\xC3\xBCller]",
      ParamsText(back.Events[0]->Parameters));
}

TEST_F(AVEventsFiles, WriterLayout) {
  TImpExp doc;
  WriteAVEvents(doc, Path("empty.xml"));
  // Compares bytes, so a change to indentation, line ends or the order of elements fails here even
  // if the reader would accept the result.
  EXPECT_EQ(ReadAll(Fixture("written_empty.xml")), ReadAll(Path("empty.xml")));

  doc.AddStandardEventType(1);
  doc.EventTypes.emplace_back("Pointer", 0, 2, -1, -3, TParameters{{"Hand", "left"}},
                              TSecondaryKeys{{0, 7, {}}});
  // One source keeps every default except its name, the other sets all the numbers but Scale.
  // Camera 0 and an offset of -40 are real values that must not be taken for unset ones.
  TImpExp::TSource plain;
  plain.FileName = "a.avi";
  TImpExp::TSource full;
  full.Camera = 0;
  full.Offset = -40;
  full.Width = 720;
  full.Height = 576;
  full.Rate = 25;
  full.Length = 9;
  full.Loop = 1;
  doc.Sources = {plain, full};
  auto* e = new ee::TEvent;
  e->Type = 0;
  e->Time = 40;
  // A parameter's name becomes an element name, and XML allows no blank in one, so "bad name" is
  // not written. The ampersand in the first value has to be escaped.
  e->Parameters = {{"Person", "AT&T"}, {"bad name", "lost"}, {"Camera", "0"}};
  doc.InsertEvent(e);
  WriteAVEvents(doc, Path("small.xml"));
  EXPECT_EQ(ReadAll(Fixture("written_small.xml")), ReadAll(Path("small.xml")));
  EXPECT_EQ((std::vector<std::string>{"empty.xml", "small.xml"}), FilesInDir());
}

TEST_F(AVEventsFiles, FailedSaveLeavesTheOldFile) {
  const std::string target = Path("out.xml");
  WriteAll(target, "old contents");
  TImpExp doc;
  // Makes the document far larger than the limit of 4096 bytes set below.
  for (int i = 0; i < 2000; ++i) {
    auto* e = new ee::TEvent;
    e->Time = i;
    doc.InsertEvent(e);
  }
  // A file size limit makes the write fail part of the way through.
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write returns an error, which the writer can report.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  std::string message;
  try {
    WriteAVEvents(doc, target);
  } catch (const TError& e) {
    message = e.what();
  }
  // The limit holds for the whole process, so it is lifted before any expectation or file access
  // that follows. The catch block only stores the message for that reason.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ("Could not write xml document!", message);
  EXPECT_EQ("old contents", ReadAll(target));
  EXPECT_EQ(std::vector<std::string>{"out.xml"}, FilesInDir());  // no temporary file left

  // A folder that does not exist.
  try {
    WriteAVEvents(doc, Path("missing/out.xml"));
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ("Could not write xml document!", e.what());
  }
  // A successful save replaces the file.
  WriteAVEvents(doc, target);
  EXPECT_NE("old contents", ReadAll(target));
  EXPECT_EQ(std::vector<std::string>{"out.xml"}, FilesInDir());
}

TEST_F(AVEventsFiles, LoadAndSaveDispatch) {
  // The name is the text between the last two backslashes, or before the only one:
  // "*HUB*\meeting7" gives "*HUB*", and a path without a backslash gives an empty name. A path
  // means the Hub when it begins with exactly "*HUB*", so lower case or a leading blank makes it a
  // file.
  static const struct {
    const char* path;
    const char* name;
    bool hub;
  } kCases[] = {
      {"*HUB*\\meeting7\\", "meeting7", true},
      {"*HUB*\\meeting7\\events.xml", "meeting7", true},
      {"*HUB*\\a\\meeting7\\", "meeting7", true},
      {"*HUB*\\meeting7", "*HUB*", true},
      {"*HUB*", "", true},
      {"*HUB*meeting7", "", true},
      {"*hub*\\meeting7\\", "meeting7", false},
      {" *HUB*\\m\\", "m", false},
      {"*HU", "", false},
      {"C:\\recordings\\meeting7\\events.xml", "meeting7", false},
      {"events.xml", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    TImpExp doc("127.0.0.1", 1);  // a port where no Hub listens
    // Load has to replace this value even when the load fails, and with an empty name where the
    // path yields none.
    doc.DocumentName = "before";
    if (c.hub) {
      try {
        doc.Load(c.path, false, false, -1);
      } catch (const std::exception&) {
        // Whether an unreachable Hub ends the load is the Hub reader's matter.
      }
    } else {
      try {
        doc.Load(c.path, false, false, -1);
        ADD_FAILURE() << "loaded";
      } catch (const TError& e) {
        EXPECT_STREQ("Could not open file!", e.what());
      }
    }
    EXPECT_EQ(c.name, doc.DocumentName);
    EXPECT_EQ(!c.hub, doc.IsFile);
  }
  TImpExp doc("127.0.0.1", 1);
  doc.Load(Fixture("sections.xml"), false, false, -1);
  EXPECT_TRUE(doc.IsFile);
  EXPECT_EQ("", doc.DocumentName);  // a forward slash is no delimiter
  ExpectSectionsDocument(doc);
  doc.Save(Path("saved.xml"));
  EXPECT_TRUE(doc.IsFile);
  TImpExp back;
  back.Load(Path("saved.xml"), false, false, -1);
  EXPECT_EQ(EventLines(doc), EventLines(back));
}

TEST_F(AVEventsFiles, UndeclaredGroupIdSharesTheGroupOfItsName) {
  // A declared group named like the one made for an undeclared ID is that group.
  WriteAll(Path("in.xml"),
           "<AVEvents><EventGroups><Group><ID>1</ID><Name>Group 4</Name></Group></EventGroups>"
           "<EventTypes><Type><ID>0</ID><Name>Head</Name><Group>4</Group><GroupIndex>0</GroupIndex>"
           "</Type></EventTypes><File><TimeFormat>Milliseconds</TimeFormat></File></AVEvents>");
  // Type Head refers to group 4, which no group declares. ResolveGroup would name it "Group 4",
  // finds the group declared under ID 1 with that name, and maps 4 to the same index 0.
  TImpExp doc;
  ReadAVEvents(doc, Path("in.xml"), TLoadOptions{});
  ASSERT_EQ(1u, doc.EventGroups.size());
  EXPECT_EQ(0, doc.EventTypes[0].Group);

  // Two groups of one name would merge when read back, so the group count would differ between the
  // first and the second reading.
  WriteAVEvents(doc, Path("out.xml"));
  TImpExp back;
  ReadAVEvents(back, Path("out.xml"), TLoadOptions{});
  ASSERT_EQ(1u, back.EventGroups.size());
  EXPECT_EQ(0, back.EventTypes[0].Group);
}

TEST_F(AVEventsFiles, EntitiesAreExpandedOnlyWithinBounds) {
  // Both documents have a DOCTYPE, which sends the stream to the tree, where the expansion is
  // measured before any text is used. In the entity co, "&#38;#38;" becomes "&#38;" when it is
  // declared and "&" when it is used, hence AT&T.
  const std::string head =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE AVEvents [<!ENTITY who \"" + std::string(10000, 'x') +
      "\"><!ENTITY co "
      "\"AT&#38;#38;T\">]>\n<AVEvents><EventTypes><Type><ID>0</ID><Name>Note</Name></Type>"
      "</EventTypes><File><TimeFormat>Milliseconds</TimeFormat><Event><ID>0</ID><Time>5</"
      "Time><Text>";
  const std::string tail = "</Text></Event></File></AVEvents>\n";

  // The long entity is declared here too but not used, and the document is still accepted.
  WriteAll(Path("small.xml"), head + "&co;" + tail);
  TImpExp doc;
  ReadAVEvents(doc, Path("small.xml"), TLoadOptions{});
  ASSERT_EQ(1u, doc.Events.size());
  EXPECT_EQ("AT&T", doc.Events[0]->Text);

  // 2,000 references of 10,000 characters: 20 MB of text from a 30 KB file.
  std::string refs;
  for (int i = 0; i < 2000; ++i) refs += "&who;";
  WriteAll(Path("huge.xml"), head + refs + tail);
  TImpExp kept;
  kept.FindOrAddEventType("before");
  try {
    ReadAVEvents(kept, Path("huge.xml"), TLoadOptions{});
    FAIL() << "read a document that expands too far";
  } catch (const TError& e) {
    EXPECT_STREQ("Document expands too far!", e.what());
  }
  // The file's type Note was not added either: the refusal comes before any section is read, and
  // the staging document is dropped.
  EXPECT_EQ(1u, kept.EventTypes.size());
  EXPECT_TRUE(kept.Events.empty());
}
