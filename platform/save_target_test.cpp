/*
 * Runs saves against real files in a temporary folder and then looks at what is left there:
 * contents, mode, owner and stray names. Save goes through open, write and commit in one call;
 * tests that need a save to stop halfway use TFileSave directly. The umask and the file size limit
 * belong to the whole process, so the tests that change them put them back for the others.
 */
#include "platform/save_target.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A fresh folder of its own for each test, removed afterwards.
class SaveFolder : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/save_target_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    folder_ = name;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // A file that cannot be opened reads as empty, the same as an empty file.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Put(const std::string& path, const std::string& text, mode_t mode) {
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before its mode changes. The explicit chmod makes the mode independent of the umask.
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  static bool Save(const std::string& path, const std::string& text) {
    TFileSave save(path);
    // The first step that fails ends the chain. The destructor then removes an uncommitted file
    // before the caller looks at the folder.
    return save.Opened() && save.Write(text) && save.Commit();
  }
  // Names in the folder besides the given one.
  int OthersThan(const std::string& name) const {
    // grep counts the whole lines that differ from name, and ls -A lists hidden names too. The
    // result is 0 or 1, not the count. An empty name matches no entry, so 0 then means an empty
    // folder.
    const std::string command = "test $(ls -A '" + folder_ + "' | grep -cvx '" + name + "') -eq 0";
    return std::system(command.c_str()) == 0 ? 0 : 1;
  }

  std::string folder_;
};

TEST_F(SaveFolder, ANewFileTakesTheUmaskAnExistingOneKeepsItsMode) {
  // A new file gets 0666 without the umask's bits: 027 gives 0640. An existing mode passes
  // untouched, so 0664 survives a umask of 077. Even a 0444 file can be saved to, because a rename
  // needs rights on the folder, not on the file.
  static const struct {
    mode_t umask;
    mode_t existing;  // 0: no file there before
    mode_t expected;
  } kCases[] = {
      {022, 0, 0644},    {027, 0, 0640},    {002, 0, 0664},    {077, 0, 0600},
      {077, 0664, 0664}, {022, 0600, 0600}, {022, 0751, 0751}, {000, 0444, 0444},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "umask " << std::oct << c.umask << ", existing " << c.existing);
    const std::string path = Path("out.txt");
    unlink(path.c_str());
    if (c.existing != 0) Put(path, "old\n", c.existing);
    // The umask is changed around the save alone and put back before an assertion can leave the
    // test.
    const mode_t old_mask = umask(c.umask);
    const bool saved = Save(path, "new\n");
    umask(old_mask);
    ASSERT_TRUE(saved);
    EXPECT_EQ("new\n", Read(path));
    EXPECT_EQ(c.expected, Mode(path));
    EXPECT_EQ(0, OthersThan("out.txt"));
  }
}

TEST_F(SaveFolder, AnExistingFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  const std::string path = Path("owned.txt");
  Put(path, "old\n", 0640);
  ASSERT_EQ(0, chown(path.c_str(), 4321, 8765));
  ASSERT_TRUE(Save(path, "new\n"));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(4321u, st.st_uid);
  EXPECT_EQ(8765u, st.st_gid);
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(SaveFolder, AWritePastTheFileSizeLimitFailsTheSaveAndLeavesTheOldFile) {
  const std::string path = Path("limited.txt");
  Put(path, "old\n", 0644);
  struct rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  struct rlimit limit = old_limit;
  // Only the soft limit drops, so the process may raise it again without privileges. Of the 5000
  // bytes the first write takes 1000; the next one fails with EFBIG and raises SIGXFSZ.
  limit.rlim_cur = 1000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  // SIGXFSZ's default action ends the process: the save must hold it.
  bool wrote = true;
  {
    // The block ends the save before the checks: its destructor removes the new file, takes the
    // pending signal and restores the mask.
    TFileSave save(path);
    ASSERT_TRUE(save.Opened());
    wrote = save.Write(std::string(5000, 'x'));
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
  EXPECT_FALSE(wrote);
  EXPECT_EQ("old\n", Read(path));
  EXPECT_EQ(0, OthersThan("limited.txt"));
  sigset_t set;
  ASSERT_EQ(0, sigpending(&set));
  EXPECT_EQ(0, sigismember(&set, SIGXFSZ));  // taken by the save, not left pending
  ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, nullptr, &set));
  EXPECT_EQ(0, sigismember(&set, SIGXFSZ));  // and no longer held
  EXPECT_EQ(0, sigismember(&set, SIGPIPE));
}

TEST_F(SaveFolder, SameFileFollowsLinksAndNames) {
  Put(Path("a.wav"), "a", 0644);
  Put(Path("b.wav"), "a", 0644);  // the same bytes, another file
  // The link's text is relative to the folder that holds it, so the bare name leads to a.wav
  // there.
  ASSERT_EQ(0, symlink("a.wav", Path("soft.wav").c_str()));
  ASSERT_EQ(0, link(Path("a.wav").c_str(), Path("hard.wav").c_str()));
  ASSERT_EQ(0, symlink("missing.wav", Path("dangling.wav").c_str()));
  // Both paths must lead to an existing file, so a missing name is not even the same as itself.
  static const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"a.wav", "a.wav", true},         {"soft.wav", "a.wav", true},
      {"hard.wav", "a.wav", true},      {"./a.wav", "a.wav", true},
      {"b.wav", "a.wav", false},        {"missing.wav", "a.wav", false},
      {"dangling.wav", "a.wav", false}, {"missing.wav", "missing.wav", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(c.same, SameFile(Path(c.a), Path(c.b)));
  }
}

TEST_F(SaveFolder, WhatCannotBeSavedToIsNotOpened) {
  // The first has no folder to hold a new file; the other two name the folder itself, which cannot
  // be opened for writing.
  static const char* const kPaths[] = {"missing/out.txt", "", "."};
  for (const char* name : kPaths) {
    SCOPED_TRACE(name);
    TFileSave save(Path(name));
    EXPECT_FALSE(save.Opened() && save.Write("x") && save.Commit());
  }
  EXPECT_EQ(0, OthersThan(""));
}

}  // namespace
