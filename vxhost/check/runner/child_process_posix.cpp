// Child processes on POSIX systems: posix_spawn into a process group of the child's own, its
// output through a pipe, then polled until the child ends or a limit passes. The group is killed
// before the child is reaped, so that its number cannot have gone to another process meanwhile.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/check/runner/crash_report.h"
#include "vxhost/check/runner/interrupt_cleanup.h"
#include "vxhost/check/runner/output_capture.h"
#include "vxhost/lib/host_error.h"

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
      if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : request.environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The interrupts that end this process: the running child's group goes with it, and the
// temporary files are removed; then the signal ends this process as it would have.
constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signal) {
  const int saved = errno;
  if (const auto group = static_cast<pid_t>(cleanup::group()); group > 0) kill(-group, SIGKILL);
  cleanup::closeReports();
  cleanup::removeFiles();
  cleanup::writeStopNote(signal == SIGINT    ? "SIGINT (Ctrl-C)"
                         : signal == SIGTERM ? "SIGTERM"
                                             : "SIGHUP");
  errno = saved;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

}  // namespace

void catchInterrupts() noexcept {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : InterruptSignals) {
    struct sigaction present {};
    sigaction(signal, nullptr, &present);
    // An interrupt this process was told to ignore (a background job's SIGINT) stays ignored, and
    // a handler of its own is left alone.
    if (present.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = &onInterrupt;
    sigemptyset(&handler.sa_mask);
    for (const int other : InterruptSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
  }
}

namespace {

// The running child's group, ended and forgotten when the child's run is over, however it ends.
class GroupGuard {
 public:
  explicit GroupGuard(pid_t group) : group_(group) { cleanup::setGroup(group); }
  ~GroupGuard() {
    endGroup();
    if (!reaped_) {
      int status = 0;
      while (waitpid(group_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;
  void endGroup() noexcept {
    kill(-group_, SIGKILL);
    cleanup::setGroup(0);
  }
  void reaped() noexcept { reaped_ = true; }

 private:
  pid_t group_;
  bool reaped_ = false;
};

// Reads what is there without waiting; false once the pipe is closed or fails.
bool drain(int fd, OutputCapture& capture) {
  char buffer[65536];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      capture.add(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

ChildExit runChild(const ChildRequest& request) {
  catchInterrupts();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw HostError(std::string("cannot make a pipe: ") + std::strerror(errno));
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);
  SpawnAttributes attributes;
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  // The child starts with the standard handling of the interrupts whatever this process does.
  sigset_t standard;
  sigemptyset(&standard);
  for (const int signal : InterruptSignals) sigaddset(&standard, signal);
  posix_spawnattr_setsigdefault(attributes.get(), &standard);

  std::vector<std::string> arguments;
  arguments.push_back(request.program);
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = childEnvironment(request);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  // Interrupts wait until the child's group is known, so that none can end this process between.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal : InterruptSignals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(),
                                 argv.data(), envp.data());
  if (failed != 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    throw HostError(request.program + ": cannot be started: " + std::strerror(failed));
  }
  GroupGuard group(pid);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  writeEnd.reset();

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(request.timeoutSeconds));
  OutputCapture capture(request.keptHeadBytes, request.keptTailBytes);
  ChildExit exit;
  bool open = true;
  while (true) {
    if (open) open = drain(readEnd.get(), capture);
    if (capture.total() > request.outputLimitBytes) {
      exit.kind = ChildExit::Kind::OutputLimit;
      break;
    }
    siginfo_t info{};
    // Looked at, not reaped: the group is ended first.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      if (info.si_code == CLD_EXITED) {
        exit.kind = ChildExit::Kind::Exited;
      } else {
        exit.kind = ChildExit::Kind::Signalled;
      }
      exit.code = static_cast<std::uint32_t>(info.si_status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      exit.kind = ChildExit::Kind::TimedOut;
      break;
    }
    pollfd wait{readEnd.get(), POLLIN, 0};
    const int waitMs = open ? 20 : 5;
    poll(&wait, open ? 1 : 0, waitMs);
  }
  group.endGroup();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  group.reaped();
  // What the group wrote before it ended; the pipe is closed once its last member is gone.
  if (open) drain(readEnd.get(), capture);
  exit.output = capture.text();
  exit.outputBytes = capture.total();
  return exit;
}

std::string currentExecutable() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
    throw HostError("cannot find the path of the running program");
  }
  return std::string(path, static_cast<std::size_t>(length));
}

void prepareToReportCrashes() noexcept {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

namespace {

std::uint64_t limitBytes = 0;
std::string limitNotePath;
std::string limitNote;

// The peak address space of this process from /proc/self/status, by calls a signal handler may
// make; 0 when it cannot be read.
std::uint64_t peakAddressSpace() noexcept {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  std::size_t length = 0;
  while (length < sizeof text - 1) {
    const ssize_t got = read(fd, text + length, sizeof text - 1 - length);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  text[length] = '\0';
  const char* line = std::strstr(text, "VmPeak:");
  if (line == nullptr) return 0;
  std::uint64_t kilobytes = 0;
  for (line += 7; *line == ' ' || *line == '\t'; ++line) {
  }
  for (; *line >= '0' && *line <= '9'; ++line)
    kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(*line - '0');
  return kilobytes * 1024;
}

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

std::string crashReportPath;

void writeOver(const char* path, const char* data, std::size_t size) noexcept {
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written <= 0) break;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  close(fd);
}

// The address of the instruction that faulted, and on x86 what the access was, from the context
// the kernel hands the handler.
std::uint64_t faultingInstruction(const void* context) noexcept {
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uint32_t>(machine->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return machine->uc_mcontext.pc;
#else
  (void)machine;
  return 0;
#endif
}

const char* accessKind(int signal, const void* context) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (signal != SIGSEGV) return "";
  // The page fault's error code: bit 1 a write, bit 4 an instruction fetch.
  const auto error = static_cast<std::uint64_t>(
      static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR]);
  return (error & 16) != 0 ? "executing" : (error & 2) != 0 ? "writing" : "reading";
#else
  (void)signal;
  (void)context;
  return "";
#endif
}

std::uint64_t hexAt(const char*& text) noexcept {
  std::uint64_t value = 0;
  for (;; ++text) {
    const char c = *text;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return value;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
}

// The mapped file that holds `address`, from /proc/self/maps, and the address its image starts
// at: that of its mapping at file offset 0. False when no file holds it. For a signal handler.
bool mappedFileOf(std::uint64_t address, char (&path)[4096], std::uint64_t& base) noexcept {
  static char firstPath[4096];
  std::uint64_t firstStart = 0;
  firstPath[0] = '\0';
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static char chunk[8192];
  static char line[4096 + 256];
  std::size_t length = 0;
  bool found = false;
  bool more = true;
  while (more && !found) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    more = got > 0;
    for (ssize_t i = 0; i < (got > 0 ? got : 0) && !found; ++i) {
      if (chunk[i] != '\n') {
        if (length < sizeof line - 1) line[length++] = chunk[i];
        continue;
      }
      line[length] = '\0';
      length = 0;
      // start-end perms offset device inode path
      const char* at = line;
      const std::uint64_t start = hexAt(at);
      ++at;
      const std::uint64_t end = hexAt(at);
      for (int field = 0; field < 1 && *at != '\0'; ++field) {
        while (*at == ' ') ++at;
        while (*at != ' ' && *at != '\0') ++at;
      }
      while (*at == ' ') ++at;
      const std::uint64_t offset = hexAt(at);
      for (int field = 0; field < 2 && *at != '\0'; ++field) {
        while (*at == ' ') ++at;
        while (*at != ' ' && *at != '\0') ++at;
      }
      while (*at == ' ') ++at;
      const char* file = at;
      if (offset == 0 && file[0] == '/') {
        firstStart = start;
        std::strncpy(firstPath, file, sizeof firstPath - 1);
        firstPath[sizeof firstPath - 1] = '\0';
      }
      if (address >= start && address < end) {
        if (file[0] != '/') {
          close(fd);
          return false;
        }
        std::strncpy(path, file, sizeof path - 1);
        path[sizeof path - 1] = '\0';
        base = std::strcmp(firstPath, path) == 0 ? firstStart : start - offset;
        found = true;
      }
    }
  }
  close(fd);
  return found;
}

void onCrash(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  if (nearMemoryLimit()) writeOver(limitNotePath.c_str(), limitNote.data(), limitNote.size());
  if (!crashReportPath.empty()) {
    const std::uint64_t instruction = faultingInstruction(context);
    const bool memoryFault = signal == SIGSEGV || signal == SIGBUS;
    const auto address =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(info->si_addr));
    static char module[4096];
    module[0] = '\0';
    std::uint64_t base = 0;
    if (!mappedFileOf(instruction, module, base)) module[0] = '\0';
    // Made in storage of its own: a function's static would take a lock.
    alignas(CrashText) static unsigned char room[sizeof(CrashText)];
    const CrashText* text =
        new (room) CrashText(instruction, memoryFault ? &address : nullptr,
                             accessKind(signal, context), module, instruction - base);
    writeOver(crashReportPath.c_str(), text->data(), text->size());
  }
  errno = saved;
  // The handler is gone (SA_RESETHAND): the signal ends the process as it would have.
  raise(signal);
}

void installCrashHandler() noexcept {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // A crash for want of memory may be a stack overflow too: the handler has a stack of its own.
  static char alternateStack[65536];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  for (const int signal : CrashSignals) {
    struct sigaction handler {};
    handler.sa_sigaction = &onCrash;
    handler.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&handler.sa_mask);
    sigaction(signal, &handler, nullptr);
  }
}

}  // namespace

// The sanitizers that reserve more address space than any limit would leave them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VXHOST_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VXHOST_SHADOW_MEMORY 1
#endif
#endif

bool canLimitMemory() noexcept {
#if defined(VXHOST_SHADOW_MEMORY)
  return false;
#else
  return true;
#endif
}

void limitMemory(std::uint64_t bytes, const std::string& notePath,
                 const std::string& note) noexcept {
  if (!canLimitMemory() || bytes == 0) return;
  try {
    limitNotePath = notePath;
    limitNote = note;
  } catch (...) {
    return;
  }
  rlimit present{};
  getrlimit(RLIMIT_AS, &present);
  rlimit limit = present;
  limit.rlim_cur = present.rlim_max == RLIM_INFINITY
                       ? static_cast<rlim_t>(bytes)
                       : std::min<rlim_t>(static_cast<rlim_t>(bytes), present.rlim_max);
  if (setrlimit(RLIMIT_AS, &limit) != 0) return;
  limitBytes = bytes;
  installCrashHandler();
}

void reportCrashesTo(const std::string& path) noexcept {
  try {
    crashReportPath = path;
  } catch (...) {
    return;
  }
  // What the process printed reaches the parent line by line, not in a buffer a crash would lose.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  installCrashHandler();
}

std::uint64_t memoryLimit() noexcept { return limitBytes; }

bool nearMemoryLimit() noexcept {
  return limitBytes > 0 && reaches(peakAddressSpace(), limitBytes);
}

TemporaryFile::TemporaryFile(const char* purpose) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                        "/vxhost-check-" + purpose + "-XXXXXX";
  catchInterrupts();
  // Registered before it exists, so that an interrupt between cannot leave it behind.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal : InterruptSignals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) {
    close(fd);
    path_ = pattern;
    slot_ = cleanup::addFile(path_.c_str());
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0)
    throw HostError("cannot make a temporary file (" + pattern + "): " + std::strerror(error));
}

}  // namespace vxhost::check
