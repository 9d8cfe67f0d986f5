// How the AVEvents writer saves: what each kind of path is after a save, and
// the texts it refuses rather than lose.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "impexp/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kWriteError[] = "Could not write xml document!";
const char kTextError[] = "Text cannot be saved as XML!";

// Everything that arrives on the descriptor until its writers are gone.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// A document of some size: more than a pipe holds at once.
void Fill(TImpExp& doc, int events) {
  doc.AddStandardEventType(0);
  for (int i = 0; i < events; ++i) {
    auto* e = new ee::TEvent;
    e->Type = 0;
    e->Time = i * 40;
    e->Parameters = {{"Camera", std::to_string(1 + i % 2)}, {"Note", "a note of some length"}};
    doc.InsertEvent(e);
  }
}

// The message of the save's TError, empty when it saved.
std::string SaveError(const TImpExp& doc, const std::string& path) {
  try {
    WriteAVEvents(doc, path);
  } catch (const TError& e) {
    return e.what();
  }
  return std::string();
}

/// A fresh folder per test, removed afterwards, and the document every test
/// saves with what a save to a plain new file gives.
class AVEventsSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(AV_BINARY_DIR) / "avevents_writer_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    Fill(doc_, 3000);
    WriteAVEvents(doc_, Path("reference.xml"));
    reference_ = ReadAll(Path("reference.xml"));
    fs::remove(Path("reference.xml"));
    ASSERT_GT(reference_.size(), 200000u);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Every name in the folder and its subfolders, for leftovers.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      names.push_back(e.path().lexically_relative(dir_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  TImpExp doc_;
  std::string reference_;
};

TEST_F(AVEventsSaving, SymlinksStayAndTheFileTheyLeadToIsReplaced) {
  static const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // name, link text
    const char* file;                                        // where the document lands
    bool old_file;                                           // it existed before
  } kCases[] = {
      {"relative", {{"out.xml", "target.xml"}}, "target.xml", true},
      {"absolute", {{"out.xml", "@/sub/target.xml"}}, "sub/target.xml", true},
      {"chain", {{"out.xml", "sub/link2"}, {"sub/link2", "../target.xml"}}, "target.xml", true},
      {"through a linked folder",
       {{"dir", "sub"}, {"out.xml", "dir/target.xml"}},
       "sub/target.xml",
       true},
      {"dangling: the target is made", {{"out.xml", "sub/new.xml"}}, "sub/new.xml", false},
      {"dangling chain", {{"out.xml", "link2"}, {"link2", "sub/../new.xml"}}, "new.xml", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    if (c.old_file) {
      WriteAll(Path(c.file), "old contents");
      ASSERT_EQ(0, chmod(Path(c.file).c_str(), 0640));
    }
    for (const auto& [name, text] : c.links) {
      const std::string target = text[0] == '@' ? dir_.string() + (text + 1) : text;
      ASSERT_EQ(0, symlink(target.c_str(), Path(name).c_str()));
    }
    const std::vector<std::string> before_names = Names();

    ASSERT_EQ("", SaveError(doc_, Path("out.xml")));

    for (const auto& [name, text] : c.links) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::is_symlink(Path(name)));
      EXPECT_EQ(text[0] == '@' ? dir_.string() + (text + 1) : text,
                fs::read_symlink(Path(name)).string());
    }
    EXPECT_EQ(reference_, ReadAll(Path(c.file)));
    struct stat st;
    ASSERT_EQ(0, lstat(Path(c.file).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (c.old_file) {
      EXPECT_EQ(0640u, st.st_mode & 07777);
    }
    // No temporary file left; a new target is the one new name.
    std::vector<std::string> expected = before_names;
    if (!c.old_file) expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Names());
  }
}

TEST_F(AVEventsSaving, NamedPipeIsWrittenThroughToItsReader) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink("fifo", Path("to_fifo").c_str()));
  for (const char* name : {"fifo", "to_fifo"}) {
    SCOPED_TRACE(name);
    // A writer of our own keeps the reader from waiting for one (or from
    // seeing the end before the save has begun); its end is the end of the
    // read.
    const int keeper = open(Path("fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const int fd = open(Path("fifo").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string got;
    std::thread reader([&] { got = ReadToEnd(fd); });
    const std::string error = SaveError(doc_, Path(name));
    close(keeper);
    reader.join();
    close(fd);
    EXPECT_EQ("", error);
    EXPECT_TRUE(reference_ == got) << got.size() << " bytes arrived";
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    EXPECT_TRUE(fs::is_symlink(Path("to_fifo")));
  }
  EXPECT_EQ((std::vector<std::string>{"fifo", "sub", "to_fifo"}), Names());
}

// The /dev/stdout of a program whose output goes into a pipe: a link in
// /proc whose text names no file, and a link to that link.
TEST_F(AVEventsSaving, DescriptorOfAPipeIsWrittenThrough) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link" : "the descriptor's own path");
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
    if (linked) {
      ASSERT_EQ(0, symlink(path.c_str(), Path("stdout").c_str()));
      path = Path("stdout");
    }
    std::string got;
    std::thread reader([&] { got = ReadToEnd(fds[0]); });
    const std::string error = SaveError(doc_, path);
    close(fds[1]);  // the last writer: the read ends
    reader.join();
    close(fds[0]);
    EXPECT_EQ("", error);
    EXPECT_TRUE(reference_ == got) << got.size() << " bytes arrived";
  }
  EXPECT_TRUE(fs::is_symlink(Path("stdout")));
  EXPECT_EQ((std::vector<std::string>{"stdout", "sub"}), Names());
}

TEST_F(AVEventsSaving, NullDeviceStaysADevice) {
  const std::string node = Path("null");
  if (geteuid() != 0 || mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  const int probe = open(node.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened here (nodev)";
  close(probe);
  ASSERT_EQ(0, symlink("null", Path("to_null").c_str()));
  for (const char* name : {"null", "to_null"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("", SaveError(doc_, Path(name)));
    struct stat st;
    ASSERT_EQ(0, lstat(node.c_str(), &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(makedev(1, 3), st.st_rdev);
  }
  EXPECT_TRUE(fs::is_symlink(Path("to_null")));
  EXPECT_EQ((std::vector<std::string>{"null", "sub", "to_null"}), Names());
}

TEST_F(AVEventsSaving, PipeWhoseReaderLeavesFailsTheSave) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  const int fd = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The reader goes away without reading once the save has begun: the
  // document does not fit into the pipe, so the save meets the closed end
  // (and must not die of SIGPIPE).
  std::thread reader([&] {
    for (int waited = 0; waited < 10000; ++waited) {
      int queued = 0;
      if (ioctl(fd, FIONREAD, &queued) != 0 || queued > 0) break;
      usleep(1000);
    }
    close(fd);
  });
  const std::string error = SaveError(doc_, Path("fifo"));
  reader.join();
  EXPECT_EQ(kWriteError, error);
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  // SIGPIPE is as it was: neither pending nor blocked.
  sigset_t set;
  ASSERT_EQ(0, sigpending(&set));
  EXPECT_EQ(0, sigismember(&set, SIGPIPE));
  ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, nullptr, &set));
  EXPECT_EQ(0, sigismember(&set, SIGPIPE));
}

TEST_F(AVEventsSaving, WhatCannotBeWrittenIntoIsLeftAsItWas) {
  // A socket cannot be opened; a folder cannot be written.
  const std::string socket_path = Path("socket");
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, symlink("sub", Path("to_folder").c_str()));
  for (const char* name : {"socket", "sub", "to_folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kWriteError, SaveError(doc_, Path(name)));
  }
  close(s);
  EXPECT_TRUE(fs::is_socket(socket_path));
  EXPECT_TRUE(fs::is_directory(Path("sub")));
  EXPECT_TRUE(fs::is_symlink(Path("to_folder")));
  EXPECT_EQ((std::vector<std::string>{"socket", "sub", "to_folder"}), Names());
}

// A write that stops short (a disk that fills up, a file size limit) makes
// the save fail, also when it is the last one: the document would be cut.
TEST_F(AVEventsSaving, ShortWriteFailsTheSave) {
  const std::string target = Path("out.xml");
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> errors;
  for (const size_t missing : {size_t{1}, size_t{100}}) {
    WriteAll(target, "old contents");
    rlimit small = saved;
    small.rlim_cur = reference_.size() - missing;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    errors.push_back(SaveError(doc_, target));
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    EXPECT_EQ("old contents", ReadAll(target));
  }
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ((std::vector<std::string>{kWriteError, kWriteError}), errors);
  EXPECT_EQ((std::vector<std::string>{"out.xml", "sub"}), Names());
}

// Where a text goes into the document.
using TPlace = std::function<void(TImpExp&, const std::string&)>;

const struct {
  const char* what;
  TPlace put;
} kPlaces[] = {
    {"event text", [](TImpExp& d, const std::string& t) { d.Events[0]->Text = t; }},
    {"event parameter",
     [](TImpExp& d, const std::string& t) { d.Events[0]->Parameters[1].Value = t; }},
    {"type parameter",
     [](TImpExp& d, const std::string& t) {
       d.EventTypes[0].Parameters = {{"Hand", t}};
     }},
    {"secondary key parameter",
     [](TImpExp& d, const std::string& t) {
       d.EventTypes[0].SecondaryKeys = {{0, 0, {{"Hand", t}}}};
     }},
    {"type name", [](TImpExp& d, const std::string& t) { d.EventTypes[0].Name = t; }},
    {"group name", [](TImpExp& d, const std::string& t) { d.FindOrAddGroup(t); }},
    {"group meaning",
     [](TImpExp& d, const std::string& t) {
       d.FindOrAddGroup("Group");
       d.EventGroups[0].Meaning = t;
     }},
    {"source file name",
     [](TImpExp& d, const std::string& t) {
       d.Sources.emplace_back();
       d.Sources[0].FileName = t;
     }},
};

TEST(AVEventsTexts, TextXmlCannotHoldRefusesTheSaveAndKeepsTheOldFile) {
  static const struct {
    const char* what;
    std::string text;
  } kTexts[] = {
      {"control character",
       "a\x01"
       "b"},
      {"escape", "\x1B[0m"},
      {"NUL", std::string("ab\0cd", 5)},
      {"NUL at the end", std::string("ab\0", 3)},
      {"U+FFFE",
       "a\xEF\xBF\xBE"
       "b"},
      {"U+FFFF", "\xEF\xBF\xBF"},
      {"surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"control character in ISO-8859-1 text", "M\xFCller\x02"},
  };
  const fs::path dir = fs::path(AV_BINARY_DIR) / "avevents_writer_test" / "texts";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "out.xml").string();
  for (const auto& place : kPlaces) {
    for (const auto& t : kTexts) {
      SCOPED_TRACE(std::string(place.what) + ": " + t.what);
      TImpExp doc;
      Fill(doc, 2);
      place.put(doc, t.text);
      WriteAll(target, "old contents");
      EXPECT_EQ(kTextError, SaveError(doc, target));
      EXPECT_EQ("old contents", ReadAll(target));
    }
  }
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  fs::remove_all(dir);
}

TEST(AVEventsTexts, TextsXmlCanHoldAreSavedAsTheCharactersTheyHold) {
  static const struct {
    const char* what;
    std::string text;
    const char* written;  // in the event's Text element
    std::string read;     // read back
  } kTexts[] = {
      {"tab, line feed, carriage return", "a\tb\nc\rd", "a\tb\nc&#xD;d", "a\tb\nc\rd"},
      {"markup", "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "<b>&amp;</b>"},
      {"DEL and C1 controls", "\x7F\xC2\x80\xC2\x9F", "\x7F&#x80;&#x9F;", "\x7F\xC2\x80\xC2\x9F"},
      {"UTF-8", "M\xC3\xBCller \xE2\x98\x83", "M&#xFC;ller &#x2603;", "M\xC3\xBCller \xE2\x98\x83"},
      {"the last characters", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "&#xFFFD;&#x10FFFF;",
       "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {"ISO-8859-1", "M\xFCller \xA0\xFF", "M&#xFC;ller &#xA0;&#xFF;",
       "M\xC3\xBCller \xC2\xA0\xC3\xBF"},
      {"ISO-8859-1 C1 control", "\x85", "&#x85;", "\xC2\x85"},
      {"not UTF-8 though it looks like it (overlong)", "\xC0\xAF", "&#xC0;&#xAF;",
       "\xC3\x80\xC2\xAF"},
  };
  const fs::path dir = fs::path(AV_BINARY_DIR) / "avevents_writer_test" / "legal_texts";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "out.xml").string();
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.what);
    TImpExp doc;
    Fill(doc, 1);
    doc.Events[0]->Text = t.text;
    doc.Events[0]->Parameters[1].Value = t.text;
    ASSERT_EQ("", SaveError(doc, target));
    const std::string file = ReadAll(target);
    EXPECT_NE(std::string::npos, file.find(std::string("<Text>") + t.written + "</Text>")) << file;
    EXPECT_NE(std::string::npos, file.find(std::string("<Note>") + t.written + "</Note>")) << file;
    TImpExp back;
    ReadAVEvents(back, target, TLoadOptions{});
    ASSERT_EQ(1u, back.Events.size());
    EXPECT_EQ(t.read, back.Events[0]->Text);
    ASSERT_EQ(2u, back.Events[0]->Parameters.size());
    EXPECT_EQ(t.read, back.Events[0]->Parameters[1].Value);
  }
  fs::remove_all(dir);
}

// A parameter name XML cannot hold is no name XML allows: the parameter is
// left out, as other such names are, and never written cut at a NUL.
TEST(AVEventsTexts, NameWithANulIsLeftOut) {
  const fs::path dir = fs::path(AV_BINARY_DIR) / "avevents_writer_test" / "names";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "out.xml").string();
  TImpExp doc;
  Fill(doc, 1);
  doc.Events[0]->Parameters.push_back({std::string("Camera\0x", 8), "2"});
  doc.EventTypes[0].Parameters = {{std::string("Hand\0", 5), "left"}, {"Foot", "right"}};
  ASSERT_EQ("", SaveError(doc, target));
  TImpExp back;
  ReadAVEvents(back, target, TLoadOptions{});
  ASSERT_EQ(1u, back.Events.size());
  ASSERT_EQ(2u, back.Events[0]->Parameters.size());
  EXPECT_EQ("Note", back.Events[0]->Parameters[1].Name);
  ASSERT_EQ(1u, back.EventTypes[0].Parameters.size());
  EXPECT_EQ("Foot", back.EventTypes[0].Parameters[0].Name);
  fs::remove_all(dir);
}

}  // namespace
