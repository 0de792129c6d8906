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
#include "vxhost/lib/dynamic_library.h"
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

// A new file beside the target, made so that it cannot be one that already exists.
std::string makeTemporaryBeside(const std::string& target, const std::string& path) {
  std::random_device device;
  std::mt19937 draw((std::uint64_t{device()} << 32) ^ device());
  constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target + ".vxhost-";
    for (int i = 0; i < 8; ++i) name += Letters[draw() % (sizeof Letters - 1)];
    errno = 0;
#if defined(_WIN32)
    const int fd =
        _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd >= 0) {
#if defined(_WIN32)
      _close(fd);
#else
      close(fd);
#endif
      return name;
    }
    if (errno != EEXIST) break;
  }
  throw HostError(path + ": cannot be written" + reason());
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    stream_ = &std::cout;
    return;
  }
  target_ = followLinks(path_);
  const FileIdentity identity = identifyFile(path_);
  if (!identity.exists || identity.isRegular) {
    try {
      temporary_ = makeTemporaryBeside(target_, path_);
    } catch (const HostError&) {
      // A file one may write in a folder one may not: written in place, as the only way left.
      if (!identity.exists) throw;
    }
  }
  if (!temporary_.empty()) {
    // The file put in place keeps the permissions of the one it replaces.
    std::error_code error;
    if (identity.exists)
      fs::permissions(temporary_, fs::status(target_, error).permissions(), error);
  }
  errno = 0;
  file_ =
      std::make_unique<std::ofstream>(temporary_.empty() ? target_ : temporary_, std::ios::binary);
  if (!*file_) {
    const std::string why = reason();
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
    throw HostError(path_ + ": cannot be written" + why);
  }
  stream_ = file_.get();
}

OutputFile::~OutputFile() {
  if (temporary_.empty()) return;
  file_.reset();
  std::remove(temporary_.c_str());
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
