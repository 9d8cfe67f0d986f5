#pragma once
// Owning handles for the POSIX calls the input files use: a file descriptor
// (platform's) and an iconv converter, released in their destructors.

#include <iconv.h>

#include "platform/file_descriptor.h"

class TIconv {
 public:
  /// Invalid() when the C library has no such conversion.
  TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};
