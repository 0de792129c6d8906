#pragma once
// Starting a program as a child process and waiting for it, with a time limit: posix_spawn and
// waitpid on POSIX systems, CreateProcess and WaitForSingleObject on Windows. The child runs in a
// process group of its own (a job object on Windows), and the whole group is ended when the child
// ends, when it runs out of time, and when this process is interrupted: nothing a child starts
// outlives it. Its standard output and standard error both come through one pipe, of which the
// parent keeps a bounded head and tail, so that nothing it prints mixes with the parent's own
// output and no amount of it fills the parent's memory.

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
  double timeoutSeconds = 20.0;
  // What the child may write to its standard output and error together; past it, it is stopped.
  std::uint64_t outputLimitBytes = std::uint64_t{16} << 20;
  // How much of the child's output the parent keeps: the first and the last bytes of it.
  std::size_t keptHeadBytes = 4096;
  std::size_t keptTailBytes = 16384;
  // Windows: the job's limit on the memory the child commits; 0 for none. (On POSIX systems the
  // child sets its own address-space limit, see limitAddressSpace.)
  std::uint64_t memoryLimitBytes = 0;
};

struct ChildExit {
  enum class Kind {
    Exited,       // ended by itself; code is its exit status
    Signalled,    // POSIX: ended by a signal; code is the signal's number
    Exception,    // Windows: ended by an exception nobody handled; code is the exception code
    TimedOut,     // still running at the time limit, and stopped
    OutputLimit,  // wrote more than the request allows, and stopped
  };
  Kind kind = Kind::Exited;
  std::uint32_t code = 0;
  // What the child printed: all of it when it fits the request's head and tail, else the head,
  // a line "...", and the tail, each cut at a line end where there is one.
  std::string output;
  std::uint64_t outputBytes = 0;  // how much it printed in all
  // Windows: the most memory the child committed at once, when a job limit was set.
  std::uint64_t peakMemoryBytes = 0;
};

// Runs the child to its end or to a limit. Throws HostError when it cannot be started.
ChildExit runChild(const ChildRequest& request);

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break and the console closing on Windows)
// end the running child's group, close the reports (vxhost/check/interrupt_cleanup.h), remove
// the temporary files and then end this process as they would have. runChild and TemporaryFile
// start this themselves; an interrupt this process was told to ignore stays ignored.
void catchInterrupts() noexcept;

// The path of the running program, to start it again as a child.
std::string currentExecutable();

// Makes this process end in a way its parent can read when it crashes: no core file and no
// crash dialog, and on Windows the exception code as the exit code.
void prepareToReportCrashes() noexcept;

// Whether this build can limit the address space of a check's child: not under AddressSanitizer
// or ThreadSanitizer, whose shadow memory takes terabytes of address space.
bool canLimitMemory() noexcept;
// Called in a check's child. POSIX: limits this process's address space to `bytes` and, for a
// crash once it is near that limit, writes `note` over the file at `notePath` before the process
// ends, so that the parent can say which limit was reached. Windows: the parent's job sets the
// limit; only the figure is kept here. Does nothing where canLimitMemory() is false.
void limitMemory(std::uint64_t bytes, const std::string& notePath,
                 const std::string& note) noexcept;
// The limit set above (0 for none), and whether this process has come within reach of it: its
// peak address space (its peak committed memory on Windows) within an eighth of the limit.
std::uint64_t memoryLimit() noexcept;
bool nearMemoryLimit() noexcept;
// Whether a peak of `peak` bytes comes within reach of a limit of `limit` bytes.
inline bool reaches(std::uint64_t peak, std::uint64_t limit) noexcept {
  return limit > 0 && peak >= limit - limit / 8;
}

// A new empty file in the system's temporary folder, removed again by the destructor, and by the
// handlers that end this process on SIGINT, SIGTERM or SIGHUP (Ctrl+C on Windows).
class TemporaryFile {
 public:
  explicit TemporaryFile(const char* purpose);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const noexcept { return path_; }
  // The file's content, empty when it cannot be read; at most `limit` bytes of it.
  std::string read(std::size_t limit = std::size_t{1} << 20) const;

 private:
  std::string path_;
  int slot_ = -1;  // its place among the files the interrupt handlers remove
};

// "SIGSEGV (segmentation fault)"; "signal 77" for a signal without a name here.
std::string signalDescription(int signal);
// "0xC0000005 EXCEPTION_ACCESS_VIOLATION"; the bare code for one without a name here.
std::string exceptionDescription(std::uint32_t code);

}  // namespace vxhost::check
