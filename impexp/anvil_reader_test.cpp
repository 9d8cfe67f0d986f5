/*
 * Runs ReadAnvil on fixtures and on small documents written into the build tree, then compares
 * what lands in a TImpExp with literal lines. Describe flattens the events to one string each, so
 * a single comparison covers order, time, type name and parameters. ReadAnvil fills the caller's
 * document directly, without a staging copy, so the failure cases also check how much was added
 * before the exception. The files written here have fixed names in AV_BINARY_DIR and are
 * overwritten by the next case or run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/test_support.h"
#include "platform/conversions.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(AV_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

// "time type name=value ..." per event, in document order.
std::vector<std::string> Describe(const TImpExp& doc) {
  std::vector<std::string> out;
  for (const ee::TEvent* e : doc.Events) {
    // Type is used as an index into EventTypes, so every event passed in must carry a valid one.
    std::string line = std::to_string(e->Time) + " " + doc.EventTypes[e->Type].Name;
    for (const auto& p : e->Parameters) line += " " + p.Name + "=" + p.Value;
    if (!e->Text.empty()) line += " text=" + e->Text;
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(AnvilReader, TracksBecomeTypesAndElementsEvents) {
  TImpExp doc;
  ReadAnvil(doc, Fixture("gestures.anvil"));
  // One type for gesture and Gesture; a track without elements still has its
  // type; a track without name gives nothing.
  EXPECT_EQ(TypeNames(doc), (std::vector<std::string>{"gesture", "Posture"}));
  // A blank inside an attribute name becomes an underscore, while blanks in a value stay. An
  // element that ends before it starts is kept with a negative length: 9000 with Length=-500 ends
  // at 8500.
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "500 gesture side=right Length=630",
                               "1250 gesture hand_shape=flat & open side= left  Length=2250",
                               "4250 gesture Length=2250",
                               "9000 gesture Length=-500",
                           }));
  EXPECT_TRUE(doc.EventGroups.empty());
}

// Real ANVIL files are UTF-16 big-endian with a byte-order mark and CRLF.
TEST(AnvilReader, Utf16WithByteOrderMark) {
  TImpExp doc;
  ReadAnvil(doc, Fixture("utf16be_bom.anvil"));
  // The literals are split after \x9c and \xbc because a hex escape takes in every hex digit that
  // follows, here the b of "bergabe" and the f of "fen".
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{
                               "2720 Action Label type=[OP010] \xc3\x9c"
                               "bergabe pr\xc3\xbc"
                               "fen "
                               "Length=6280",
                               "11280 Action Label type=[OP010] Catch key Length=1560",
                           }));
}

// A time or index that is no number is a conversion error: it ends the read
// and reaches the caller, which reports "Unknown Error".
TEST(AnvilReader, IndexThatIsNoNumberStopsTheRead) {
  TImpExp doc;
  EXPECT_THROW(ReadAnvil(doc, Fixture("bad_index.anvil")), EConvertError);
  // The type and the event that were added before the bad element stay in the document, since
  // nothing rolls them back.
  EXPECT_EQ(TypeNames(doc), (std::vector<std::string>{"moves"}));
  EXPECT_EQ(Describe(doc), (std::vector<std::string>{"1000 moves Length=1000"}));
}

TEST(AnvilReader, TimeConversions) {
  // Fractions of a millisecond are cut off, so 0.0005 s gives 0. 3000000 s would be 3000000000 ms,
  // above the 32-bit limit of 2147483647. The last row has both times at the limits, and its
  // length of -4294967295 fits only in 64 bits.
  static const struct {
    const char* start;
    const char* end;
    bool converts;
    int32_t time;
    const char* length;
  } kCases[] = {
      {"1.25", "3.5", true, 1250, "2250"},
      {"1,25", "3,5", true, 1250, "2250"},
      {"0.0005", "1", true, 0, "1000"},
      {"1.13", "2.26", true, 1130, "1130"},
      {" 2.5 ", "2.5e1", true, 2500, "22500"},
      {"-1.5", "-0.5", true, -1500, "1000"},
      {"1.2.3", "4", false, 0, ""},
      {"abc", "4", false, 0, ""},
      {"1", "", false, 0, ""},
      {"3000000", "3000001", false, 0, ""},
      {"2147483.647", "-2147483.648", true, 2147483647, "-4294967295"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.start) + " .. " + c.end);
    const std::string path = std::string(AV_BINARY_DIR) + "/anvil_time.anvil";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before ReadAnvil opens it.
    std::ofstream(path) << "<annotation><body><track name=\"t\"><el index=\"0\" start=\"" << c.start
                        << "\" end=\"" << c.end << "\"/></track></body></annotation>";
    TImpExp doc;
    if (!c.converts) {
      EXPECT_THROW(ReadAnvil(doc, path), EConvertError);
      // Both times are converted before the event is made, so a bad end leaves no event with a
      // start alone.
      EXPECT_TRUE(doc.Events.empty());
      continue;
    }
    ReadAnvil(doc, path);
    ASSERT_EQ(doc.Events.size(), 1u);
    EXPECT_EQ(doc.Events[0]->Time, c.time);
    // Length is appended after the element's own attributes, hence back().
    EXPECT_EQ(doc.Events[0]->Parameters.back().Value, c.length);
  }
}

TEST(AnvilReader, NeverReadsExternalEntities) {
  testing::internal::CaptureStderr();
  TImpExp doc;
  ReadAnvil(doc, Fixture("entities/entities.anvil"));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(doc.Events.size(), 1u);
  EXPECT_EQ(doc.Events[0]->Parameters.at(0).Value, "coder");
}

TEST(AnvilReader, FileErrors) {
  const std::string dir = std::string(AV_BINARY_DIR) + "/";
  std::ofstream(dir + "anvil_wrong_root.anvil") << "<Trans/>";
  std::ofstream(dir + "anvil_truncated.anvil") << "<annotation><body><track name=\"t\">";
  static const struct {
    const char* file;
    const char* message;
  } kCases[] = {
      {"anvil_missing.anvil", "Could not open file!"},
      {"anvil_truncated.anvil", "Could not open file!"},
      {"anvil_wrong_root.anvil", "Document of the wrong type!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    TImpExp doc;
    testing::internal::CaptureStderr();
    try {
      ReadAnvil(doc, dir + c.file);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    testing::internal::GetCapturedStderr();
    // The truncated file does open a track, but the tree is parsed as a whole and its root checked
    // before the first type is added.
    EXPECT_TRUE(doc.EventTypes.empty());
  }
}

// References in attribute values expand as well as those in content.
TEST(AnvilReader, RefusesEntitiesThatExpandTooFar) {
  std::string refs;
  // 30000 references to a text of 20000 characters make 600 million characters from a file of
  // little more than 110 KB.
  for (int i = 0; i < 30000; ++i) refs += "&a;";
  const std::string path = std::string(AV_BINARY_DIR) + "/quadratic.anvil";
  for (const bool in_attribute : {false, true}) {
    SCOPED_TRACE(in_attribute ? "attribute value" : "content");
    std::ofstream(path) << "<!DOCTYPE annotation [<!ENTITY a \"" << std::string(20000, 'x')
                        << "\">]>\n<annotation><body><track name=\"t\"><el index=\"0\" start=\"0\""
                        << " end=\"1\"><attribute name=\"" << (in_attribute ? refs : "n") << "\">"
                        << (in_attribute ? "v" : refs) << "</attribute></el></track></body>"
                        << "</annotation>";
    TImpExp doc;
    try {
      ReadAnvil(doc, path);
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), "Document expands too far!");
    }
    EXPECT_TRUE(doc.EventTypes.empty());
  }
}
