#pragma once
// Helpers the impexp tests share: whole files read and written as bytes, a
// file written for one test beside the build, and a document's type names.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "impexp/impexp.h"

/// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

/// Writes text to the file name in the build folder; gives its path.
inline std::string WriteInBuild(const std::string& name, const std::string& text) {
  const std::string path = std::string(AV_BINARY_DIR) + "/" + name;
  WriteAll(path, text);
  return path;
}

/// The names of the document's event types, in order.
inline std::vector<std::string> TypeNames(const TImpExp& doc) {
  std::vector<std::string> out;
  for (const auto& t : doc.EventTypes) out.push_back(t.Name);
  return out;
}
