// Child processes on Windows: CreateProcess with the output file as standard output and error,
// then WaitForSingleObject with the time limit, after which the child is terminated. A child that
// dies of an exception ends with the exception code as its exit code (prepareToReportCrashes sees
// to that in the child), which is how the parent tells a crash from an exit.

#include <windows.h>

#include <cmath>
#include <optional>

#include "vxhost/check/child_process.h"
#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds blanks or quotes,
// with the backslashes before a quote doubled.
std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      result.append(backslashes * 2 + 1, '\\');
    } else {
      result.append(backslashes, '\\');
    }
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

std::string lastError() { return std::string("system error ") + std::to_string(GetLastError()); }

// Sets variables for the children made while it lives, and restores the parent's afterwards.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
      saved_.push_back({name, get(name)});
      SetEnvironmentVariableA(name.c_str(), value.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static std::optional<std::string> get(const std::string& name) {
    const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
    value.resize(length);
    return value;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS*) {
  // The process ends at once with the exception code as its exit code; no debugger is started
  // and no dialog shown.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildExit runChild(const ChildRequest& request) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle output(CreateFileA(DynamicLibrary::nativePath(request.outputFile).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output.valid()) throw HostError(request.outputFile + ": cannot be written: " + lastError());
  const Handle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));

  const std::string program = DynamicLibrary::nativePath(request.program);
  std::string commandLine = quoted(program);
  for (const std::string& argument : request.arguments) {
    commandLine += ' ';
    commandLine += quoted(argument);
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  {
    const ScopedEnvironment environment(request.environment);
    started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &process);
  }
  if (!started) throw HostError(request.program + ": cannot be started: " + lastError());
  const Handle processHandle(process.hProcess);
  const Handle threadHandle(process.hThread);

  const double milliseconds = std::ceil(request.timeoutSeconds * 1000.0);
  const DWORD limit = milliseconds >= 4294967294.0 ? INFINITE : static_cast<DWORD>(milliseconds);
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    return ChildExit{ChildExit::Kind::TimedOut, 0};
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // Exception codes carry the error or warning severity in their top bits; exit statuses do not.
  if (code >= 0x80000000u) return ChildExit{ChildExit::Kind::Exception, code};
  return ChildExit{ChildExit::Kind::Exited, code};
}

std::string currentExecutable() {
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) throw HostError("cannot find the path of the running program");
  return std::string(path, length);
}

void prepareToReportCrashes() noexcept {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&endWithExceptionCode);
}

TemporaryFile::TemporaryFile(const char* purpose) {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) throw HostError("cannot find the temporary folder: " + lastError());
  char file[MAX_PATH + 1];
  (void)purpose;  // the system names the file
  if (GetTempFileNameA(folder, "vxc", 0, file) == 0) throw HostError("cannot make a temporary file: " + lastError());
  path_ = file;
}

}  // namespace vxhost::check
