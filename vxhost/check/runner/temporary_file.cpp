// The parts of a temporary file that are the same on every platform; where the file is made is
// the platform's (child_process_posix.cpp, child_process_windows.cpp).

#include <cstdio>
#include <fstream>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/check/runner/interrupt_cleanup.h"

namespace vxhost::check {

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) std::remove(path_.c_str());
  cleanup::removeFile(slot_);
}

std::string TemporaryFile::read(std::size_t limit) const {
  std::ifstream file(path_, std::ios::binary);
  std::string content(limit, '\0');
  file.read(content.data(), static_cast<std::streamsize>(limit));
  content.resize(static_cast<std::size_t>(file.gcount()));
  return content;
}

}  // namespace vxhost::check
