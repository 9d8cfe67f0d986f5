#pragma once
// TError: the program's exception for document and file errors. It carries one
// fixed English sentence ending in "!"; the driver prints it after "Error: ".
// It sits in the lowest layer so that the recordings' layers (media/, listen/)
// and the tools throw it without the event types.

#include <stdexcept>
#include <string>

namespace TAVFile {
/// Holds the message text of a document or file error.
class AVFileError : public std::runtime_error {
 public:
  explicit AVFileError(const std::string& message) : std::runtime_error(message) {}
};
}  // namespace TAVFile

class TError : public TAVFile::AVFileError {
 public:
  explicit TError(const std::string& message) : TAVFile::AVFileError(message) {}
};
