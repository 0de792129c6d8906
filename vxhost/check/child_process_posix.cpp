// Child processes on POSIX systems: posix_spawn, then waitpid polled until the child ends or the
// time limit passes, when it is killed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vxhost/check/child_process.h"
#include "vxhost/lib/host_error.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vxhost::check {

namespace {

// The parent's environment with the request's variables replacing or joining it.
std::vector<std::string> childEnvironment(const ChildRequest& request) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : request.environment) {
      // The "=" is part of the comparison so that a name matches only as a whole: TMP is compared
      // as "TMP=" with the first four characters of "TMPDIR=/x", "TMPD", and does not replace it.
      if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : request.environment) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged while it is used. The null at the end is how posix_spawn finds the end of each array.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Ties the spawn actions to a scope, so they are released also when runChild throws.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildExit runChild(const ChildRequest& request) {
  FileActions actions;
  // The actions take effect in the child in the order added. A child that reads its input meets
  // the end of file at once.
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, request.outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of standard output, which it copies. Sharing one open file means
  // sharing one write position, so the two streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);

  std::vector<std::string> arguments;
  // By convention the first argument is the program itself.
  arguments.push_back(request.program);
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = childEnvironment(request);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  pid_t pid = 0;
  const int failed = posix_spawn(&pid, request.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawn returns its error number, so the message is made from that and not from errno.
  if (failed != 0) throw HostError(request.program + ": cannot be started: " + std::strerror(failed));

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(request.timeoutSeconds));
  // The pause doubles from 1 ms through 2, 4, 8 and 16 to 20 ms: a short child is noticed quickly,
  // and a long one costs few wakeups.
  auto pause = std::chrono::milliseconds(1);
  int status = 0;
  while (true) {
    // Answers 0 while the child still runs. Asking before looking at the clock lets a child that
    // has just ended report its own result even when the deadline has passed.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) throw HostError(std::string("waiting for a check: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child must still be waited for, or it would remain as a zombie; a wait
      // interrupted by a signal is repeated.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return ChildExit{ChildExit::Kind::TimedOut, 0};
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  // Without WUNTRACED, waitpid reports only children that have ended, so one not ended by a signal
  // has exited and its status can be read.
  if (WIFSIGNALED(status)) return ChildExit{ChildExit::Kind::Signalled, static_cast<std::uint32_t>(WTERMSIG(status))};
  return ChildExit{ChildExit::Kind::Exited, static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

std::string currentExecutable() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating null and cuts a long path silently, so a result that fills the
  // buffer counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
    throw HostError("cannot find the path of the running program");
  }
  return std::string(path, static_cast<std::size_t>(length));
}

void prepareToReportCrashes() noexcept {
  // Zero for both the soft and the hard limit.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

TemporaryFile::TemporaryFile(const char* purpose) {
  // An empty TMPDIR counts as unset.
  const char* folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vxhost-check-" + purpose + "-XXXXXX";
  // mkstemp creates the file and writes its final name over the X characters, so pattern holds the
  // real path afterwards. Only that path is kept; the descriptor is closed.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw HostError("cannot make a temporary file (" + pattern + "): " + std::strerror(errno));
  close(fd);
  path_ = pattern;
}

}  // namespace vxhost::check
