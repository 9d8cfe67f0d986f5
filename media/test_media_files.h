#pragma once
// Small recordings made for the media tests with the ffmpeg command line,
// into one temporary folder per test program.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace media_test {

/// The folder the fixtures are made in: made on first use, removed at exit.
struct TFixtureFolder {
  std::string Path;
  TFixtureFolder() {
    char name[] = "/tmp/avmedia-test-XXXXXX";
    if (const char* made = mkdtemp(name)) Path = made;
  }
  ~TFixtureFolder() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
};

inline const std::string& Folder() {
  static const TFixtureFolder folder;
  return folder.Path;
}

inline std::string PathOf(const std::string& name) { return Folder() + "/" + name; }

/// Makes name with `ffmpeg <args> <path>` unless an earlier test made it;
/// gives its path. The names and arguments are the tests' own text.
inline std::string Make(const std::string& name, const std::string& args) {
  const std::string path = PathOf(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  const std::string part = path + ".part." + name.substr(name.rfind('.') + 1);
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + part + "'";
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  EXPECT_EQ(0, std::rename(part.c_str(), path.c_str())) << path;
  return path;
}

/// Writes the first bytes of from (a share of its length) to name.
inline std::string Truncated(const std::string& from, const std::string& name, double share) {
  const std::string path = PathOf(name);
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(in && out);
  if (!in || !out) return path;
  std::fseek(in, 0, SEEK_END);
  const long keep = static_cast<long>(std::ftell(in) * share);
  std::fseek(in, 0, SEEK_SET);
  for (long i = 0; i < keep; ++i) std::fputc(std::fgetc(in), out);
  std::fclose(in);
  std::fclose(out);
  return path;
}

}  // namespace media_test
