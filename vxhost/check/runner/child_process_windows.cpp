// Child processes on Windows: CreateProcess, suspended, into a job object of its own that ends
// every process in it when its last handle closes (this process ending included) and limits the
// memory each may commit; the child's standard output and error through a pipe; then waited for
// with the time limit, after which the job is terminated. A child that dies of an exception ends
// with the exception code as its exit code (prepareToReportCrashes sees to that in the child),
// which is how the parent tells a crash from an exit.

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/check/runner/command_words.h"
#include "vxhost/check/runner/crash_report.h"
#include "vxhost/check/runner/interrupt_cleanup.h"
#include "vxhost/check/runner/output_capture.h"
#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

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
    for (const auto& [name, value] : saved_)
      SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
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

std::uint64_t limitBytes = 0;
std::string limitNotePath;
std::string limitNote;

std::string crashReportPath;

void writeOver(const std::string& path, const char* data, std::size_t size) noexcept {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
}

// Where the exception happened, for the parent: the instruction, the module it lies in and its
// offset there, and for an access violation the address and the kind of access.
void writeCrashReport(const EXCEPTION_RECORD& record) noexcept {
  const auto instruction =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
  const bool memoryFault = (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                            record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
                           record.NumberParameters >= 2;
  const std::uint64_t address = memoryFault ? record.ExceptionInformation[1] : 0;
  const char* access = "";
  if (memoryFault) {
    const ULONG_PTR kind = record.ExceptionInformation[0];
    access = kind == 0 ? "reading" : kind == 1 ? "writing" : kind == 8 ? "executing" : "";
  }
  static char module[MAX_PATH * 4];
  module[0] = '\0';
  HMODULE holder = nullptr;
  std::uint64_t base = 0;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(record.ExceptionAddress), &holder)) {
    const DWORD length = GetModuleFileNameA(holder, module, sizeof module);
    if (length == 0 || length >= sizeof module) module[0] = '\0';
    base = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(holder));
  }
  alignas(CrashText) static unsigned char room[sizeof(CrashText)];
  const CrashText* text = new (room)
      CrashText(instruction, memoryFault ? &address : nullptr, access, module, instruction - base);
  writeOver(crashReportPath, text->data(), text->size());
}

LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* exception) {
  // Near its memory limit, the process says so before it ends.
  if (nearMemoryLimit()) writeOver(limitNotePath, limitNote.data(), limitNote.size());
  if (!crashReportPath.empty() && exception != nullptr && exception->ExceptionRecord != nullptr) {
    writeCrashReport(*exception->ExceptionRecord);
  }
  // The process ends at once with the exception code as its exit code; no debugger is started
  // and no dialog shown.
  return EXCEPTION_EXECUTE_HANDLER;
}

// Ctrl+C, Ctrl+Break and the console closing end the running job and remove the temporary
// files; the process then ends as it would have.
BOOL WINAPI onConsoleEvent(DWORD event) {
  // Runs on a thread of its own: what the main thread is writing to a report is finished first,
  // and nothing is written after.
  cleanup::holdOffForever();
  if (const std::intptr_t job = cleanup::group(); job != 0)
    TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
  cleanup::closeReports();
  cleanup::removeFiles();
  cleanup::writeStopNote(event == CTRL_C_EVENT       ? "Ctrl+C"
                         : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                     : "the console closing");
  return FALSE;
}

}  // namespace

void catchInterrupts() noexcept {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(&onConsoleEvent, TRUE) != 0;
}

namespace {

// Ends the job's processes and forgets it, however the child's run ends.
class JobGuard {
 public:
  explicit JobGuard(HANDLE job) : job_(job) {
    cleanup::setGroup(reinterpret_cast<std::intptr_t>(job));
  }
  ~JobGuard() {
    TerminateJobObject(job_, 1);
    cleanup::setGroup(0);
  }
  JobGuard(const JobGuard&) = delete;
  JobGuard& operator=(const JobGuard&) = delete;

 private:
  HANDLE job_;
};

// Reads what the pipe holds without waiting; false once it is closed.
bool drain(HANDLE pipe, OutputCapture& capture) {
  char buffer[65536];
  while (true) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
      return false;
    capture.add(buffer, got);
  }
}

}  // namespace

ChildExit runChild(const ChildRequest& request) {
  catchInterrupts();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readPipe = nullptr;
  HANDLE writePipe = nullptr;
  if (!CreatePipe(&readPipe, &writePipe, &inheritable, 1 << 16))
    throw HostError("cannot make a pipe: " + lastError());
  const Handle readEnd(readPipe);
  std::optional<Handle> writeEnd(std::in_place, writePipe);
  SetHandleInformation(readPipe, HANDLE_FLAG_INHERIT, 0);
  const Handle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));

  const Handle job(CreateJobObjectA(nullptr, nullptr));
  if (!job.valid()) throw HostError("cannot make a job object: " + lastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (request.memoryLimitBytes > 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit =
        static_cast<SIZE_T>(std::min<std::uint64_t>(request.memoryLimitBytes, SIZE_MAX));
  }
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    throw HostError("cannot set the limits of a job object: " + lastError());
  }

  const std::string program = DynamicLibrary::nativePath(request.program);
  std::string commandLine = windowsQuotedWord(program);
  for (const std::string& argument : request.arguments) {
    commandLine += ' ';
    commandLine += windowsQuotedWord(argument);
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = writePipe;
  startup.hStdError = writePipe;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  {
    const ScopedEnvironment environment(request.environment);
    started =
        CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  }
  if (!started) throw HostError(request.program + ": cannot be started: " + lastError());
  const Handle processHandle(process.hProcess);
  const Handle threadHandle(process.hThread);
  // In the job before it runs a single instruction, so that all it starts is in the job too.
  if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
    TerminateProcess(process.hProcess, 1);
    throw HostError(request.program + ": cannot be put in a job object: " + lastError());
  }
  JobGuard guard(job.get());
  ResumeThread(process.hThread);
  writeEnd.reset();

  const ULONGLONG deadline =
      GetTickCount64() +
      static_cast<ULONGLONG>(std::ceil(std::min(request.timeoutSeconds, 4.0e6) * 1000.0));
  OutputCapture capture(request.keptHeadBytes, request.keptTailBytes);
  ChildExit exit;
  bool open = true;
  bool ended = false;
  while (true) {
    if (open) open = drain(readEnd.get(), capture);
    if (capture.total() > request.outputLimitBytes) {
      exit.kind = ChildExit::Kind::OutputLimit;
      break;
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (GetTickCount64() >= deadline) {
      exit.kind = ChildExit::Kind::TimedOut;
      break;
    }
    WaitForSingleObject(process.hProcess, open ? 10 : 20);
  }
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (open) drain(readEnd.get(), capture);
  if (ended) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    exit.code = code;
    // Exception codes carry the error or warning severity in their top bits; exit statuses do not.
    exit.kind = code >= 0x80000000u ? ChildExit::Kind::Exception : ChildExit::Kind::Exited;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION used{};
  if (request.memoryLimitBytes > 0 &&
      QueryInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &used, sizeof used,
                                nullptr)) {
    exit.peakMemoryBytes = used.PeakProcessMemoryUsed;
  }
  exit.output = capture.text();
  exit.outputBytes = capture.total();
  return exit;
}

std::string currentExecutable() {
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path)
    throw HostError("cannot find the path of the running program");
  return std::string(path, length);
}

void prepareToReportCrashes() noexcept {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&endWithExceptionCode);
}

TemporaryFile::TemporaryFile(const char* purpose) {
  catchInterrupts();
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH)
    throw HostError("cannot find the temporary folder: " + lastError());
  char file[MAX_PATH + 1];
  (void)purpose;  // the system names the file
  if (GetTempFileNameA(folder, "vxc", 0, file) == 0)
    throw HostError("cannot make a temporary file: " + lastError());
  path_ = file;
  slot_ = cleanup::addFile(path_.c_str());
}

void reportCrashesTo(const std::string& path) noexcept {
  try {
    crashReportPath = DynamicLibrary::nativePath(path);
  } catch (...) {
    return;
  }
  // What the process printed reaches the parent as it is written, not in a buffer the crash
  // would lose (the C runtime buffers a pipe whole, and knows no line buffering).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool canLimitMemory() noexcept { return true; }

void limitMemory(std::uint64_t bytes, const std::string& notePath,
                 const std::string& note) noexcept {
  try {
    limitNotePath = DynamicLibrary::nativePath(notePath);
    limitNote = note;
    limitBytes = bytes;
  } catch (...) {
    limitBytes = 0;
  }
}

std::uint64_t memoryLimit() noexcept { return limitBytes; }

bool nearMemoryLimit() noexcept {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return false;
  return reaches(counters.PeakPagefileUsage, limitBytes);
}

}  // namespace vxhost::check
