#pragma once
// TInputFile: one input document, opened once by its path exactly as given
// (a path is a path: "http://host/x.xml" names a folder "http:" here, and no
// reader ever reaches the network) and read from its start as often as the
// readers need: the file-type dispatch looks at its start, a reader parses it,
// the AVEvents reader may parse it twice.
//
// A regular file is read where it lies. A pipe or FIFO is read whole into
// memory first, so that it can be read again; a FIFO that nobody opens for
// writing within a few seconds is refused rather than waited for. Anything else
// (a folder, a device, a socket) is refused. Compressed files are refused:
// a few megabytes of gzip can unpack to gigabytes.
//
// Failures are TError: "Could not open file!" (no such file), "Could not read
// file!" (cannot be opened or read, or not a file or pipe), "Compressed files
// are not read!", "Input from a pipe is too long!".

#include <cstddef>
#include <exception>
#include <string>

#include "impexp/input_handles.h"

class TInputFile {
 public:
  explicit TInputFile(const std::string& path);
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  /// Up to size bytes from the current place; 0 at the end.
  size_t Read(char* data, size_t size);
  /// Back to the start.
  void Rewind();
  /// The path as given; libxml2 names it in its own reports of where a file
  /// went wrong, and opens nothing by it.
  const std::string& Path() const { return path_; }

  /// libxml2's read callback (xmlInputReadCallback) with a TInputFile as its
  /// context. A failure cannot cross the library's C frames: it is kept, -1
  /// tells the parser, and ThrowPending raises it once the library returns.
  static int XmlRead(void* context, char* buffer, int len);
  void ThrowPending();

 private:
  void ReadPipe();
  void RefuseCompressed();

  const std::string path_;
  TFileDescriptor fd_;
  bool in_memory_ = false;  // a pipe's content, read whole
  std::string content_;
  size_t pos_ = 0;
  std::exception_ptr pending_;
};
