#pragma once
// File name helpers. Path delimiters are the backslash and the colon; a
// forward slash is an ordinary character here.

#include <string>

/// Everything up to and including the last backslash or colon.
std::string ExtractFilePath(const std::string& path);
/// Everything after the last backslash or colon.
std::string ExtractFileName(const std::string& path);
/// Drops one trailing backslash.
std::string ExcludeTrailingBackslash(const std::string& path);
/// Every slash and backslash turned into a backslash (paths read from the Hub).
std::string ToBackslashes(const std::string& path);
/// Every slash and backslash turned into a forward slash (rule files).
std::string ToForwardSlashes(const std::string& path);
