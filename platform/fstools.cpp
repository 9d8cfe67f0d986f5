/*
 * Splits and rewrites paths as plain text, without touching the disk: both extracting functions
 * cut at the same last delimiter, so folder and name joined give the whole path back.
 */
#include "platform/fstools.h"

#include <algorithm>

namespace {
size_t LastDelimiter(const std::string& path) { return path.find_last_of("\\:"); }
}  // namespace

std::string ExtractFilePath(const std::string& path) {
  const size_t i = LastDelimiter(path);
  return i == std::string::npos ? std::string() : path.substr(0, i + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t i = LastDelimiter(path);
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  // Only one goes: "C:\" becomes "C:", and a lone "\" becomes empty.
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::string ToBackslashes(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string ToForwardSlashes(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}
