#include "vxhost/cli/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::cli {

namespace {

std::string reason() {
  const int error = errno;
  return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    stream_ = &std::cout;
    return;
  }
  errno = 0;
  file_ = std::make_unique<std::ofstream>(DynamicLibrary::nativePath(path_), std::ios::binary);
  if (!*file_) throw HostError(path_ + ": cannot be written" + reason());
  stream_ = file_.get();
}

void OutputFile::check() {
  if (path_ == "-") {
    if (!std::cout) throw HostError("standard output cannot be written");
    return;
  }
  if (!*file_) throw HostError(path_ + ": cannot be written" + reason());
}

void OutputFile::close() {
  if (path_ == "-") {
    checkStandardOutput();
    return;
  }
  errno = 0;
  file_->flush();
  if (!*file_) throw HostError(path_ + ": cannot be written" + reason());
  file_->close();
  if (!*file_) throw HostError(path_ + ": cannot be written" + reason());
}

void OutputFile::checkStandardOutput() {
  errno = 0;
  std::cout.flush();
  const bool written = static_cast<bool>(std::cout) && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) throw HostError("standard output cannot be written" + reason());
}

}  // namespace vxhost::cli
