/*
 * Checks how input files are opened, re-read and refused, by running the readers on files,
 * folders, a device node, pipes and FIFOs made in a folder of the test's own. LoadError turns a
 * load into its message, so that many refusals are compared as plain text. Tests that feed a pipe
 * or FIFO write from a second thread, joined before the events are compared. Tests of broken XML
 * capture stderr, where libxml2 writes its reports.
 */
#include "impexp/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/impexp.h"

namespace fs = std::filesystem;

namespace {

const char kDocument[] =
    "<?xml version=\"1.0\"?>\n<AVEvents><EventTypes><Type><ID>1</ID><Name>Note</Name></Type>"
    "</EventTypes><File><TimeFormat>Milliseconds</TimeFormat>"
    "<Event><ID>1</ID><Time>40</Time><Text>from a pipe</Text></Event></File></AVEvents>\n";

/// A fresh folder per test, removed afterwards.
class InputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(AV_BINARY_DIR) / "input_file_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that was killed leaves its folder behind, and mkfifo and mknod fail on a name that
    // already exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Deleting entries needs write and search permission on the folder itself, so the owner's
    // rights are added first.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  fs::path dir_;
};

// Only a TError becomes text; any other exception passes through and fails the test that called.
std::string LoadError(const std::string& path) {
  TImpExp doc;
  try {
    ReadFileByContent(doc, path, TLoadOptions{});
  } catch (const TError& e) {
    return e.what();
  }
  return "no error";
}

std::string Texts(const TImpExp& doc) {
  std::string out;
  for (const ee::TEvent* e : doc.Events) out += std::to_string(e->Time) + ":" + e->Text + ";";
  return out;
}

TEST_F(InputFiles, WhatCannotBeReadHasItsOwnMessage) {
  const std::string plain = Write("plain.txt", "a file, not a folder");
  fs::create_directories(Path("folder"));
  struct TCase {
    std::string path;
    const char* message;
  };
  // A path that goes on below a plain file fails with ENOTDIR rather than ENOENT, yet has to give
  // the same message as a missing file.
  std::vector<TCase> cases = {
      {Path("missing.xml"), "Could not open file!"},
      {plain + "/inside.xml", "Could not open file!"},
      {Path("folder"), "Could not read file!"},
  };
  // Root passes over permission bits, so a locked file would still open, while only a privileged
  // user may call mknod. Each kind of user gets the case it can produce.
  if (geteuid() == 0) {
    // A device node of our own: the machine's null device, under another name.
    ASSERT_EQ(0, mknod(Path("null").c_str(), S_IFCHR | 0600, makedev(1, 3))) << errno;
    cases.push_back({Path("null"), "Could not read file!"});
  } else {
    const std::string locked = Write("locked.xml", kDocument);
    fs::permissions(locked, fs::perms::none);
    cases.push_back({locked, "Could not read file!"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.message, LoadError(c.path));
    // Each reader opens the same way.
    const std::vector<std::function<void(TImpExp&)>> readers = {
        [&](TImpExp& d) { ReadAVEvents(d, c.path, TLoadOptions{}); },
        [&](TImpExp& d) { ReadTranscriber(d, c.path); },
        [&](TImpExp& d) { ReadAnvil(d, c.path); },
        [&](TImpExp& d) { ReadRttm(d, c.path); },
    };
    for (const auto& read : readers) {
      TImpExp doc;
      try {
        read(doc);
        ADD_FAILURE() << "no error";
      } catch (const TError& e) {
        EXPECT_STREQ(c.message, e.what());
      }
    }
  }
}

TEST_F(InputFiles, CompressedFilesAreRefused) {
  // libxml2 would unpack the first three by itself, without a bound.
  static const struct {
    const char* name;
    // Heads with zero bytes are built with an explicit length, as a plain literal would be cut at
    // the first zero. The xz literal is split because the 7 would otherwise be read as part of the
    // hex escape before it.
    std::string head;
  } kCases[] = {
      {"gzip", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8)},
      {"xz", std::string("\xFD"
                         "7zXZ\0\0\x04",
                         8)},
      {"lzma", std::string("\x5D\0\0\x80\0", 5)},
      {"bzip2", "BZh91AY&SY"},
      {"zstd", std::string("\x28\xB5\x2F\xFD\x04\x00", 6)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Filler follows the head, so the refusal has to come from the leading bytes and not from a
    // failed unpacking.
    EXPECT_EQ("Compressed files are not read!",
              LoadError(Write(c.name, c.head + std::string(64, '\x55'))));
  }
}

TEST_F(InputFiles, ParseReportNamesTheFile) {
  // libxml2 reports where a file went wrong by the name it was given; the
  // stream reader (AVEvents) and the tree reader (Transcriber) alike.
  static const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"cut.xml", "<AVEvents><Events><Event"},
      {"cut.trs", "<Trans><Episode>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.text);
    testing::internal::CaptureStderr();
    // Text that is not well-formed gives the same message as a missing file, so only the captured
    // report tells where it went wrong.
    EXPECT_EQ("Could not open file!", LoadError(path));
    // This also ends the capture; gtest allows one at a time, so the next round could not start
    // without it.
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, report.find(path + ":1:")) << report;
  }
}

TEST_F(InputFiles, PipeIsReadOnceForTheDispatchAndTheReader) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  std::thread writer([&] {
    const std::string text = kDocument;
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(ends[1], text.data(), text.size()));
    // The reader sees the end of the pipe only once the write end is closed; left open, the load
    // would wait forever.
    close(ends[1]);
  });
  TImpExp doc;
  // The path names the read end of the pipe, so that descriptor has to stay open until the load is
  // done.
  ReadFileByContent(doc, "/dev/fd/" + std::to_string(ends[0]), TLoadOptions{});
  writer.join();
  close(ends[0]);
  EXPECT_EQ("40:from a pipe;", Texts(doc));
}

TEST_F(InputFiles, FifoWhoseWriterIsSlowIsWaitedFor) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The writer holds the FIFO open but writes only after the reader's grace
  // period for a writer to appear has passed.
  std::thread writer([&] {
    // Opening for writing blocks until the reader has opened the FIFO, so the two threads need no
    // other signal.
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::string text = "SPKR-INFO m 1 <NA>\nSPEAKER m 1 0 1 <NA> <NA> s <NA> <NA>\n";
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
  });
  TImpExp doc;
  ReadFileByContent(doc, fifo, TLoadOptions{});
  writer.join();
  // The SPEAKER line gives one start and one stop; the SPKR-INFO line only helps the dispatch to
  // recognise the text.
  EXPECT_EQ(2u, doc.Events.size());
}

TEST_F(InputFiles, FifoNobodyWritesToIsRefused) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ("Could not read file!", LoadError(fifo));
}

// libxml2's allocator, failing every block above a size, for as long as it
// lives; the parser's large text buffers cannot be had.
class TTightXmlMemory {
 public:
  TTightXmlMemory() {
    // The present functions are fetched first, since the destructor puts them back. Blocks from
    // Malloc are released through free_, which works because libxml2 uses the C library's
    // allocator by default.
    xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
    xmlMemSetup(free_, Malloc, Realloc, strdup_);
  }
  ~TTightXmlMemory() { xmlMemSetup(free_, malloc_, realloc_, strdup_); }

 private:
  // At 1 MiB the parser's small blocks still succeed, so it starts normally and fails only when it
  // has to hold the long text.
  static constexpr size_t kLargest = 1 << 20;
  static void* Malloc(size_t n) { return n > kLargest ? nullptr : std::malloc(n); }
  // A refused growth leaves the old block valid and owned by the caller, as a failing realloc
  // does.
  static void* Realloc(void* p, size_t n) { return n > kLargest ? nullptr : std::realloc(p, n); }

  xmlFreeFunc free_ = nullptr;
  xmlMallocFunc malloc_ = nullptr;
  xmlReallocFunc realloc_ = nullptr;
  xmlStrdupFunc strdup_ = nullptr;
};

TEST_F(InputFiles, ParserOutOfMemoryIsNoFaultOfTheFile) {
  // 4 MiB of text, four times the largest block allowed below.
  const std::string big(4 << 20, 'x');
  const std::string avevents =
      Write("big.xml",
            std::string(kDocument).replace(std::string(kDocument).find("from a pipe"), 11, big));
  const std::string trans = Write("big.trs", "<Trans><Episode><Section><Turn><Sync time=\"0\"/>" +
                                                 big + "</Turn></Section></Episode></Trans>");
  const std::vector<std::function<void(TImpExp&)>> readers = {
      [&](TImpExp& d) { ReadFileByContent(d, avevents, TLoadOptions{}); },
      [&](TImpExp& d) { ReadTranscriber(d, trans); },
  };
  for (const auto& read : readers) {
    TImpExp doc;
    testing::internal::CaptureStderr();
    {
      // The limit covers the read alone; the inner scope restores the allocator before the next
      // round.
      TTightXmlMemory tight;
      // Had the reader taken the parser's failure for bad XML, a TError would come here instead.
      EXPECT_THROW(read(doc), std::bad_alloc);
    }
    testing::internal::GetCapturedStderr();
  }
  // With memory to be had again, a file that is not well-formed is the file's
  // fault once more, in the same process.
  const std::string broken = Write("broken.trs", "<Trans><Episode></Trans>");
  TImpExp doc;
  testing::internal::CaptureStderr();
  try {
    ReadTranscriber(doc, broken);
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ("Could not open file!", e.what());
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
