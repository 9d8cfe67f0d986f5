#pragma once
// How a save reaches what its path names. A regular file, or a name where
// nothing is yet, is replaced whole: the new file is written beside it and
// renamed over it, so a failed save leaves the old file as it was. A symlink
// is followed to the end of its chain and what it ends at is saved to in the
// same way, so the link stays a link. Anything else (a device, a named pipe,
// a socket, a folder) is opened and written straight through: a rename would
// put a regular file in its place.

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

/// Decides how a save to path goes. Never fails: a path that cannot be looked
/// at is a Replace of the path itself, and the save then fails as it writes.
TSaveTarget ResolveSaveTarget(const std::string& path);
