// The run's child process on POSIX systems: posix_spawn in a process group of its own (so that a
// Ctrl-C at the terminal reaches the parent alone, which passes it on once), a pipe for its
// standard output, waitpid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/cli/worker_process.h"
#include "vxhost/lib/host_error.h"

extern char** environ;

namespace vxhost::cli {

namespace {

// Written in the normal flow and read by the handler, hence sig_atomic_t. The slot belongs to the
// whole process, so it serves one running child at a time; 0 means there is none.
volatile sig_atomic_t runningChild = 0;
volatile sig_atomic_t lastPassedOn = 0;
constexpr int PassedOn[] = {SIGINT, SIGTERM, SIGHUP};
// The dispositions found when the child was started, in the order of PassedOn; wait and stop put
// them back.
struct sigaction previous[3];

// Does no more than a store and a kill, which a signal handler may do. The test for a positive pid
// matters: kill with 0 would signal this process's own group.
extern "C" void passOn(int signal) {
  lastPassedOn = signal;
  if (runningChild > 0) kill(static_cast<pid_t>(runningChild), signal);
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string describeWorkerEnd(const WorkerEnd& end) {
  if (end.kind == WorkerEnd::Kind::Signalled) {
    return "was ended by " + check::signalDescription(static_cast<int>(end.code));
  }
  return "exited with status " + std::to_string(end.code);
}

WorkerProcess::WorkerProcess(const std::string& program,
                             const std::vector<std::string>& arguments) {
  int fds[2];
  // Close-on-exec keeps both ends out of the child; the copy dup2 makes on its standard output
  // lacks the flag and survives.
  if (pipe2(fds, O_CLOEXEC) != 0) throw HostError(systemError("cannot make a pipe for the run"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  // argv points into these strings, so the list is complete before the first pointer is taken;
  // growing it later could leave them dangling.
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The error number is the return value, not errno, so the message below is built from it.
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With a write end left open here, read would never see the end of the pipe after the child is
  // gone.
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    throw HostError(program + ": cannot be started: " + std::strerror(failed));
  }
  process_ = pid;
  pipe_ = fds[0];
  running_ = true;
  runningChild = pid;
  lastPassedOn = 0;
  struct sigaction action {};
  action.sa_handler = passOn;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(PassedOn[i], &action, &previous[i]);
}

WorkerProcess::~WorkerProcess() {
  stop();
  if (pipe_ >= 0) close(static_cast<int>(pipe_));
}

// SIGKILL cannot be caught, so the wait that follows does end, and it also reaps the child.
void WorkerProcess::stop() noexcept {
  if (!running_) return;
  kill(static_cast<pid_t>(process_), SIGKILL);
  int status = 0;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
  runningChild = 0;
  for (int i = 0; i < 3; ++i) sigaction(PassedOn[i], &previous[i], nullptr);
}

std::size_t WorkerProcess::read(char* data, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(static_cast<int>(pipe_), data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw HostError(systemError("reading the run's player"));
  }
}

// Reaps the child and clears running_, so that the destructor does not kill a pid the system may
// have reused. The pipe is not drained here: a child blocked on a full pipe would never end, so
// read until 0 first.
WorkerEnd WorkerProcess::wait() {
  int status = 0;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0) {
    if (errno != EINTR) throw HostError(systemError("waiting for the run's player"));
  }
  running_ = false;
  runningChild = 0;
  for (int i = 0; i < 3; ++i) sigaction(PassedOn[i], &previous[i], nullptr);
  if (WIFSIGNALED(status))
    return WorkerEnd{WorkerEnd::Kind::Signalled, static_cast<std::uint32_t>(WTERMSIG(status))};
  return WorkerEnd{WorkerEnd::Kind::Exited, static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

int WorkerProcess::passedOnSignal() const noexcept { return lastPassedOn; }

int takeStandardOutputAsChannel() {
  // Duplicated before dup2 replaces descriptor 1, which would otherwise close the pipe. The 3
  // keeps the copy clear of the standard descriptors.
  const int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (channel < 0) throw HostError(systemError("cannot take the channel to the parent"));
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // A parent gone is an error the run sees at its next write, not a signal that ends it silently.
  signal(SIGPIPE, SIG_IGN);
  // In a process group of its own, the player is in the background of a terminal: with the
  // terminal's tostop set, writing to it would stop the player.
  signal(SIGTTOU, SIG_IGN);
  return channel;
}

MappedFile::MappedFile(const std::string& path, std::size_t size) : size_(size) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw HostError(systemError(path));
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping outlives the descriptor, so the address and the size are enough for the
  // destructor.
  close(fd);
  if (data == MAP_FAILED) throw HostError(systemError(path));
  data_ = data;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(data_, size_);
}

}  // namespace vxhost::cli
