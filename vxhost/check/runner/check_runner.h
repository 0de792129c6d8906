#pragma once
// Running checks: here, in this process (what `--only` does, for a debugger), or each in a child
// process of the tool, so that a module that crashes or hangs ends only the child and is reported.
// The child is the tool itself, started as `vxhost check MODULE --only NAME --seed N
// --result-file FILE --crash-file FILE`; it writes its verdict to the first file before it ends,
// and where a crash ends it, what crashed where to the second (vxhost/check/crash_report.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/check/checks/check.h"

namespace vxhost::check {

enum class Verdict { Pass, Fail, Crash, Timeout, Skip };

struct CheckResult {
  std::string name;
  Verdict verdict = Verdict::Pass;
  // Pass: what the check covered. Fail: why. Crash: the signal or exception, or the exit status,
  // and on lines of their own where the fault happened and during which module call.
  // Timeout: the time limit. Skip: why it did not run.
  std::string detail;
  // Crash and timeout: the first and last lines the child printed, if any.
  std::vector<std::string> output;
};

// Runs the check on module `moduleNumber` of the file. A check that needs what the module lacks (a
// patch, for a module without a GUI side or without DSP pins) is skipped with the reason.
CheckResult runCheckHere(const CheckInfo& check, const std::string& modulePath, std::uint64_t seed,
                         std::int32_t moduleNumber = 0);

struct ChildSettings {
  std::string modulePath;
  std::int32_t moduleNumber = 0;
  std::uint64_t seed = 0;
  double timeoutSeconds = 20.0;
  // The child's memory limit; 0 for none.
  std::uint64_t memoryLimitBytes = 0;
};

// What the child writes over its result file when it crashes near its memory limit.
inline constexpr const char* MemoryLimitNote = "memory-limit\n";

// Throws HostError when the child cannot be started at all.
CheckResult runCheckInChild(const CheckInfo& check, const ChildSettings& settings);

// The child's side of the exchange, and the parent's.
void writeResultFile(const std::string& path, const CheckResult& result);
std::optional<CheckResult> readResultFile(const std::string& text, const std::string& name);

// What the child printed, as lines: all of them when few, else the first and the last ones with
// a line "..." between; a line longer than 200 characters is cut there and says how much more
// it held.
std::vector<std::string> outputExcerpt(const std::string& text);

// "20 s", "2.5 s".
std::string formatSeconds(double value);
// "256 MiB".
std::string formatMebibytes(std::uint64_t bytes);

}  // namespace vxhost::check
