#pragma once
// A file the tool writes, or standard output for "-", with every write checked: a full disk, a
// file that takes no writes or a closed pipe is an error naming the file, not a quiet success.
//
// A plain file (or one not made yet) is written under a temporary name in its own folder and
// renamed into place by close(), so that a run that fails or is stopped before it closes the file
// leaves the file as it was, never half written; the temporary file goes again with the object.
// Devices and pipes (/dev/null, a FIFO) are written directly.

#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>

namespace vxhost::cli {

class OutputFile {
 public:
  // Opens the file for writing (standard output for "-"). Throws HostError when it cannot be.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() noexcept { return *stream_; }
  const std::string& path() const noexcept { return path_; }
  // Where the bytes go until close(): the descriptor, the temporary file (empty for a file written
  // directly and for standard output) and the file it is put in place as.
  int descriptor() const noexcept;
  const std::string& temporaryPath() const noexcept { return temporary_; }
  const std::string& targetPath() const noexcept { return target_; }
  // Throws HostError when a write so far has failed.
  void check();
  // Flushes and checks; for a file, closes it and puts it in place.
  void close();

  // Flushes standard output and throws HostError when a write to it failed.
  static void checkStandardOutput();

 private:
  std::string path_;
  std::string target_;     // the file itself, every link followed
  std::string temporary_;  // where it is written until closed; empty when written directly
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
  std::unique_ptr<std::ostream> file_;
  std::ostream* stream_ = nullptr;
};

}  // namespace vxhost::cli
