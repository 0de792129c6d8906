#pragma once
// Which file a path names, so that no output of a run can be written over an input or another
// output, however either is written: through a hard link, a symbolic link (also one whose target
// is not made yet), another spelling of the path, or /dev/stdout. Files that exist are told apart
// by device and file number (volume and file index on Windows); a file not made yet by the path
// it will be made at, once every link on the way is followed.

#include <cstdint>
#include <optional>
#include <string>

namespace vxhost::cli {

struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool isRegular = false;  // a plain file, which an output replaces by renaming a new one over it
  bool isNullDevice = false;  // /dev/null or NUL, which any number of outputs may share
  std::string target;         // the path the file is or will be at, every link followed

  bool sameFileAs(const FileIdentity& other) const noexcept;
};

// The file a path names. Never throws: a path that cannot be looked at is a file not made yet.
FileIdentity identifyFile(const std::string& path);
// The file, pipe or terminal standard output writes to; none where the system cannot tell.
std::optional<FileIdentity> identifyStandardOutput();

// The path with every symbolic link followed, as far as the links lead (up to a depth of 40).
std::string followLinks(const std::string& path);

}  // namespace vxhost::cli
