#include "vxhost/cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <system_error>

#include "vxhost/cli/file_identity.h"
#include "vxhost/lib/host_error.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace fs = std::filesystem;

namespace {

std::string reason() {
  const int error = errno;
  return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// Opened so that no process the tool starts (the player, a check) inherits the file: on Windows
// a child holding it would keep it from being renamed into place.
int openFile(const std::string& name, bool create) {
#if defined(_WIN32)
  const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (create ? _O_EXCL : _O_TRUNC);
  return _open(name.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (create ? O_EXCL : O_TRUNC);
  return open(name.c_str(), flags, 0666);
#endif
}

// A new file beside the target, made so that it cannot be one that already exists. Returns its
// descriptor, or -1 with errno set.
int makeTemporaryBeside(const std::string& target, std::string& name) {
  std::random_device device;
  std::mt19937 draw((std::uint64_t{device()} << 32) ^ device());
  constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".vxhost-";
    for (int i = 0; i < 8; ++i) name += Letters[draw() % (sizeof Letters - 1)];
    errno = 0;
    const int fd = openFile(name, true);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    stream_ = &std::cout;
    return;
  }
  target_ = followLinks(path_);
  const FileIdentity identity = identifyFile(path_);
  int fd = -1;
  if (!identity.exists || identity.isRegular) {
    fd = makeTemporaryBeside(target_, temporary_);
    // A file one may write in a folder that takes no new file: written in place, the only way left.
    if (fd < 0 && !identity.exists) throw HostError(path_ + ": cannot be written" + reason());
    if (fd < 0) temporary_.clear();
  }
  if (fd >= 0 && identity.exists) {
    // The file put in place keeps the permissions of the one it replaces.
    std::error_code error;
    fs::permissions(temporary_, fs::status(target_, error).permissions(), error);
  }
  errno = 0;
  if (fd < 0) fd = openFile(target_, false);
  if (fd < 0) throw HostError(path_ + ": cannot be written" + reason());
  buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::binary);
  file_ = std::make_unique<std::ostream>(buffer_.get());
  stream_ = file_.get();
}

OutputFile::~OutputFile() {
  file_.reset();
  buffer_.reset();
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

int OutputFile::descriptor() const noexcept { return path_ == "-" ? 1 : buffer_->fd(); }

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
  if (buffer_->close() == nullptr) throw HostError(path_ + ": cannot be written" + reason());
  if (temporary_.empty()) return;
  std::error_code error;
  fs::rename(temporary_, target_, error);
  if (error) throw HostError(path_ + ": cannot be written: " + error.message());
  temporary_.clear();
}

void OutputFile::checkStandardOutput() {
  errno = 0;
  std::cout.flush();
  const bool written =
      static_cast<bool>(std::cout) && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) throw HostError("standard output cannot be written" + reason());
}

}  // namespace vxhost::cli
