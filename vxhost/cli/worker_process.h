#pragma once
// The tool started again as a child process that plays a run while this one writes its outputs
// (run_supervision.h), and the few things the child does to serve as one: POSIX and Windows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxhost::cli {

struct WorkerEnd {
  enum class Kind {
    Exited,     // ended by itself; code is its exit status
    Signalled,  // POSIX: ended by a signal; code is its number
    Exception,  // Windows: ended by an exception nobody handled; code is the exception code
  };
  Kind kind = Kind::Exited;
  std::uint32_t code = 0;
};

// "exited with status 0", "was ended by SIGSEGV (segmentation fault)", "was ended by exception
// 0xC0000005 EXCEPTION_ACCESS_VIOLATION".
std::string describeWorkerEnd(const WorkerEnd& end);

class WorkerProcess {
 public:
  // Starts the program with the arguments: its standard input empty, its standard output a pipe to
  // this process, its standard error this process's. Ctrl-C, and on POSIX SIGTERM and SIGHUP, are
  // passed on to it while it runs, so that it can end the run in order. Throws HostError.
  WorkerProcess(const std::string& program, const std::vector<std::string>& arguments);
  // Stops the child if it still runs.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // What the child wrote to its standard output; 0 once it is closed (the child ended).
  std::size_t read(char* data, std::size_t size);
  // Waits for the child's end.
  WorkerEnd wait();
  // The last signal passed on to the child (SIGTERM, say); 0 for none.
  int passedOnSignal() const noexcept;

 private:
  void stop() noexcept;

  std::intptr_t process_ = 0;  // the pid, or the process handle
  std::intptr_t pipe_ = -1;    // the read end
  bool running_ = false;
};

// In the child: the descriptor of the pipe to the parent, made from standard output, which is
// then given to standard error, so that whatever the module or a library prints goes there.
int takeStandardOutputAsChannel();

// A small file mapped into memory, shared with whoever reads the file. The file must exist with at
// least size bytes. Throws HostError.
class MappedFile {
 public:
  MappedFile(const std::string& path, std::size_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  void* data() const noexcept { return data_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::intptr_t file_ = -1, mapping_ = 0;
};

}  // namespace vxhost::cli
