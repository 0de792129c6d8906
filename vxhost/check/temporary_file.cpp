// The parts of a temporary file that are the same on every platform; where the file is made is
// the platform's (child_process_posix.cpp, child_process_windows.cpp).

#include <cstdio>
#include <fstream>
#include <sstream>

#include "vxhost/check/child_process.h"

namespace vxhost::check {

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

std::string TemporaryFile::read() const {
  std::ifstream file(path_, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace vxhost::check
