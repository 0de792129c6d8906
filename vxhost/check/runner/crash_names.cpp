// Names for the ways a child process can end other than by itself: POSIX signals and Windows
// exception codes. The exception codes are plain numbers, named on every platform; signal numbers
// differ between systems and are named by the system's own constants.

#include <csignal>
#include <cstdio>

#include "vxhost/check/runner/child_process.h"

namespace vxhost::check {

namespace {

// One row of either table below. The number is a long long so that it holds signal numbers as well
// as codes above the range of a 32-bit int, such as 0xC0000005, as positive values.
struct Named {
  long long number;
  const char* name;
  const char* meaning;
};

// Searched from the front by exceptionDescription, which stops at the first match, so a code
// belongs here once.
constexpr Named exceptionCodes[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", "access violation"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR", "page could not be read in"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION", "illegal instruction"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION",
     "continued after a non-continuable exception"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "array bounds exceeded"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND", "floating-point denormal operand"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO", "floating-point division by zero"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT", "floating-point inexact result"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION", "floating-point invalid operation"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW", "floating-point overflow"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK", "floating-point stack check"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW", "floating-point underflow"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", "integer division by zero"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW", "integer overflow"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION", "privileged instruction"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW", "stack overflow"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION", "heap corruption"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN", "stack buffer overrun or fast fail"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT", "misaligned data"},
    {0x80000003, "EXCEPTION_BREAKPOINT", "breakpoint"},
    {0x80000004, "EXCEPTION_SINGLE_STEP", "single step"},
    {0xE06D7363, "EXCEPTION_CPP", "a C++ exception nobody caught"},
};

// The first six are standard C signals and exist on Windows too; the rest are POSIX ones and would
// not compile there.
const Named signals[] = {
    {SIGSEGV, "SIGSEGV", "segmentation fault"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGFPE, "SIGFPE", "arithmetic fault, such as an integer division by zero"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTERM, "SIGTERM", "terminated"},
    {SIGINT, "SIGINT", "interrupted"},
#if !defined(_WIN32)
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGTRAP, "SIGTRAP", "trace or breakpoint trap"},
    {SIGSYS, "SIGSYS", "bad system call"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
    {SIGHUP, "SIGHUP", "hang-up"},
#endif
};

}  // namespace

// Gives the name and the meaning, as in "SIGSEGV (segmentation fault)". A number that is not in
// the table still gives a usable text, "signal " and the number.
std::string signalDescription(int signal) {
  for (const Named& named : signals) {
    if (named.number == signal) return std::string(named.name) + " (" + named.meaning + ")";
  }
  return "signal " + std::to_string(signal);
}

// The code itself leads in either case: 0xC0000094 gives "0xC0000094 EXCEPTION_INT_DIVIDE_BY_ZERO
// (integer division by zero)", while a code outside the table gives the hexadecimal number alone.
std::string exceptionDescription(std::uint32_t code) {
  char hex[16];
  // Padded to eight digits, so the text is 10 characters and a terminator, within the 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  for (const Named& named : exceptionCodes) {
    // Widened straight from unsigned, 0xC0000005 stays 3221225477 as in the table; by way of a
    // signed 32-bit int it would turn negative and match no row.
    if (named.number == static_cast<long long>(code)) {
      return std::string(hex) + " " + named.name + " (" + named.meaning + ")";
    }
  }
  return hex;
}

}  // namespace vxhost::check
