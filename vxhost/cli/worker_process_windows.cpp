// The run's child process on Windows: CreateProcess with a pipe for its standard output. The
// child shares the console; the parent ignores Ctrl-C while the child runs, which gets it itself.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/cli/worker_process.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::cli {

namespace {

// Reads the thread's last error, so it has to run before another system call replaces it.
std::string lastError(const std::string& what) {
  return what + ": system error " + std::to_string(GetLastError());
}

// One argument as the C runtime splits a command line again.
std::string quoted(const std::string& argument) {
  // Backslashes alone need no quoting, since they are literal unless a quote follows. An empty
  // argument does need it, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
    return argument;
  std::string out = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      // Each backslash before a quote is doubled and one more escapes the quote itself: one
      // backslash and a quote become three backslashes and a quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += argument[i];
  }
  return out + "\"";
}

// Makes a duplicate that a child can inherit, which the caller closes; nullptr if there is no
// usable handle or the duplication fails.
HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

std::string describeWorkerEnd(const WorkerEnd& end) {
  if (end.kind == WorkerEnd::Kind::Exception)
    return "was ended by exception " + check::exceptionDescription(end.code);
  return "exited with status " + std::to_string(end.code);
}

WorkerProcess::WorkerProcess(const std::string& program,
                             const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &security, 0))
    throw HostError(lastError("cannot make a pipe for the run"));
  // The security attributes made both ends inheritable. The child must not hold the read end, or
  // its writes would not fail once this process is gone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE error = inheritable(GetStdHandle(STD_ERROR_HANDLE));

  std::string commandLine = quoted(program);
  for (const std::string& argument : arguments) commandLine += " " + quoted(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = error;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &info);
  // The error text is taken before the handles are closed, as those calls may change the last
  // error.
  const std::string why = started ? std::string() : lastError(program + ": cannot be started");
  // The child has its own inherited copy. While this one stayed open, the pipe would not break at
  // the child's end and read would block.
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (error != nullptr) CloseHandle(error);
  if (!started) {
    CloseHandle(readEnd);
    throw HostError(why);
  }
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  pipe_ = reinterpret_cast<std::intptr_t>(readEnd);
  running_ = true;
  // Set only now: a child inherits whether Ctrl-C is ignored.
  SetConsoleCtrlHandler(nullptr, TRUE);
}

// The process handle stays open after wait, which needs it for the exit code, and is closed here.
WorkerProcess::~WorkerProcess() {
  stop();
  if (pipe_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pipe_));
  if (process_ != 0) CloseHandle(reinterpret_cast<HANDLE>(process_));
}

// TerminateProcess only asks for the end, so the wait makes sure the child is gone before Ctrl-C
// is handled again.
void WorkerProcess::stop() noexcept {
  if (!running_) return;
  TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
  WaitForSingleObject(reinterpret_cast<HANDLE>(process_), INFINITE);
  running_ = false;
  SetConsoleCtrlHandler(nullptr, FALSE);
}

std::size_t WorkerProcess::read(char* data, std::size_t size) {
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(pipe_), data, static_cast<DWORD>(size), &got, nullptr))
    return got;
  // A pipe whose write ends are all closed is reported as an error here; it is turned into the 0
  // that means the end of the output.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  throw HostError(lastError("reading the run's player"));
}

// Does not drain the pipe: a child blocked on a full one would not end, so read until 0 comes
// first.
WorkerEnd WorkerProcess::wait() {
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  WaitForSingleObject(process, INFINITE);
  running_ = false;
  SetConsoleCtrlHandler(nullptr, FALSE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code))
    throw HostError(lastError("waiting for the run's player"));
  // Exit statuses a program gives itself are small; an exception's code has its top bits set.
  if (code >= 0xC0000000u) return WorkerEnd{WorkerEnd::Kind::Exception, code};
  // Status 2 arrives here as a plain exit, while 0xC0000005 was taken as an exception above.
  return WorkerEnd{WorkerEnd::Kind::Exited, code};
}

// Ctrl-C reaches the child through the shared console, so this process passes nothing on.
int WorkerProcess::passedOnSignal() const noexcept { return 0; }

int takeStandardOutputAsChannel() {
  const int channel = _dup(1);
  if (channel < 0) throw HostError("cannot take the channel to the parent");
  // Text mode would turn each newline byte written to the channel into two bytes.
  _setmode(channel, _O_BINARY);
  _dup2(2, 1);
  // _dup2 redirects the C runtime's descriptor; this redirects the system's standard handle, for
  // code that writes through that instead.
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  return channel;
}

MappedFile::MappedFile(const std::string& path, std::size_t size) : size_(size) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw HostError(lastError(path));
  // The size is passed in the low 32 bits alone, which suits the small files this class is for.
  const HANDLE mapping =
      CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
  if (mapping == nullptr) {
    CloseHandle(file);
    throw HostError(lastError(path));
  }
  data_ = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (data_ == nullptr) {
    CloseHandle(mapping);
    CloseHandle(file);
    throw HostError(lastError(path));
  }
  // The members are set once the view exists. A constructor that throws gets no destructor call,
  // so the failure paths above close their handles themselves.
  file_ = reinterpret_cast<std::intptr_t>(file);
  mapping_ = reinterpret_cast<std::intptr_t>(mapping);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
}

}  // namespace vxhost::cli
