#pragma once
// Starting a program as a child process and waiting for it, with a time limit: posix_spawn and
// waitpid on POSIX systems, CreateProcess and WaitForSingleObject on Windows. The child's
// standard output and standard error both go to one file, so that nothing it prints (a crash
// report of its runtime, say) mixes with the parent's own output.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxhost::check {

struct ChildRequest {
  std::string program;                 // the executable's path
  std::vector<std::string> arguments;  // after the program's name
  // Variables set for the child only, on top of the parent's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string outputFile;  // receives the child's standard output and standard error
  double timeoutSeconds = 20.0;
};

struct ChildExit {
  enum class Kind {
    Exited,     // ended by itself; code is its exit status
    Signalled,  // POSIX: ended by a signal; code is the signal's number
    Exception,  // Windows: ended by an exception nobody handled; code is the exception code
    TimedOut,   // still running at the time limit, and stopped
  };
  Kind kind = Kind::Exited;
  std::uint32_t code = 0;
};

// Runs the child to its end or to the time limit. Throws HostError when it cannot be started.
ChildExit runChild(const ChildRequest& request);

// The path of the running program, to start it again as a child.
std::string currentExecutable();

// Makes this process end in a way its parent can read when it crashes: no core file and no
// crash dialog, and on Windows the exception code as the exit code.
void prepareToReportCrashes() noexcept;

// A new empty file in the system's temporary folder, removed again by the destructor.
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* purpose);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const noexcept { return path_; }
  // The file's content, empty when it cannot be read.
  std::string read() const;

 private:
  std::string path_;
};

// "SIGSEGV (segmentation fault)"; "signal 77" for a signal without a name here.
std::string signalDescription(int signal);
// "0xC0000005 EXCEPTION_ACCESS_VIOLATION"; the bare code for one without a name here.
std::string exceptionDescription(std::uint32_t code);

}  // namespace vxhost::check
