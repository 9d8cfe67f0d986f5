#pragma once
// How a save reaches what its path names. A regular file, or a name where
// nothing is yet, is replaced whole: the new file is written beside it and
// renamed over it, so a failed save leaves the old file as it was. A symlink
// is followed to the end of its chain and what it ends at is saved to in the
// same way, so the link stays a link. Anything else (a device, a named pipe,
// a socket, a folder) is opened and written straight through: a rename would
// put a regular file in its place.

#include <signal.h>

#include <string>

struct TSaveTarget {
  enum TKind {
    Replace,       ///< write a new file beside Path and rename it over Path
    WriteThrough,  ///< open Path as it is and write into it
    Unusable,      ///< a regular file with no name to rename over (a link to a deleted file)
  };
  TKind Kind;
  /// For Replace: the name to replace, the path's symlinks followed; for
  /// WriteThrough: the path as given, for the kernel to follow (/proc's links
  /// to pipes and descriptors name nothing a program could follow itself).
  std::string Path;
};

/// Whether a and b name one existing file (the same device and inode, each
/// path's links followed): a save to a must not replace b.
bool SameFile(const std::string& a, const std::string& b);

/// Decides how a save to path goes. Never fails: a path that cannot be looked
/// at is a Replace of the path itself, and the save then fails as it writes.
TSaveTarget ResolveSaveTarget(const std::string& path);

/// One save of a whole file to a path, the way ResolveSaveTarget decides.
/// For a Replace the new file is written beside the target (with no name
/// while it is written, where the file system allows) and put in its place
/// by Commit, so a failed or killed save leaves the old file as it was; a
/// new file gets the mode the umask gives, a file that was there keeps its
/// mode and, as far as the process may set them, its owner and group. A
/// WriteThrough opens the path as it is (no O_CREAT, no O_TRUNC) and writes
/// into it. From construction to destruction SIGPIPE and SIGXFSZ are held on
/// the calling thread, so a pipe whose reader went away or a file size limit
/// makes a write fail (EPIPE, EFBIG) instead of ending the process; such a
/// signal raised meanwhile is taken before the old mask is put back.
/// Nothing here throws: each step says whether it worked, and the caller
/// ends the save with its own error.
class TFileSave {
 public:
  explicit TFileSave(const std::string& path);
  ~TFileSave();  // removes a file that was not committed
  TFileSave(const TFileSave&) = delete;
  TFileSave& operator=(const TFileSave&) = delete;

  /// False when there is nothing to write into: the target cannot be
  /// written (Unusable, no room beside it, a pipe or device that will not
  /// open, a regular file put there since it was looked at).
  bool Opened() const { return fd_ >= 0; }
  /// The descriptor to write the file's bytes into; -1 when not Opened.
  int fd() const { return fd_; }
  TSaveTarget::TKind Kind() const { return target_.Kind; }
  /// Writes all of text, taking short writes and EINTR; false on failure.
  bool Write(const std::string& text);
  /// Puts the file in place: a Replace is flushed to disk, named and
  /// renamed over the target; a WriteThrough is closed. False on failure,
  /// which leaves the target as it was (a Replace) and removes the new file.
  bool Commit();

 private:
  class THeldSignals {
   public:
    THeldSignals();
    ~THeldSignals();
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;

   private:
    sigset_t held_;
    sigset_t old_;
    sigset_t was_pending_;
    bool active_ = false;
  };

  void OpenReplacement();
  void OpenThrough();
  bool Name();
  void Discard();

  THeldSignals signals_;  // first: held before anything is opened
  TSaveTarget target_;
  std::string temp_;  // the new file's name; empty while it has none
  int fd_ = -1;
  bool committed_ = false;
};
