#pragma once
// What the validator's tests share: the module files, the tool run as a child process (through the
// validator's own child-process layer, so under wine the Windows tool starts the Windows tool),
// and the lines of its report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "vxhost/check/runner/check_runner.h"
#include "vxhost/check/runner/child_process.h"

namespace vxhost::check::test {

inline std::string vorlanxModule() {
  const char* path = std::getenv("VORLANX_MODULE");
  return path != nullptr ? path : "";
}

inline std::string brokenModule() { return VXHOST_CHECK_BROKEN_MODULE; }
// A module of another shape than Vorlanx: two audio inputs, a Float carried to a GUI-only output.
inline std::string levelMeterModule() { return VXHOST_CHECK_LEVEL_METER_MODULE; }
// Three modules in one file: a divider, a crossing counter, a GUI-only label.
inline std::string threeModules() { return VXHOST_CHECK_THREE_MODULES; }
// A module without a GUI side.
inline std::string rectifierModule() { return VXHOST_CHECK_RECTIFIER_MODULE; }
// A gain: an audio input and an audio output.
inline std::string gainModule() { return VXHOST_CHECK_GAIN_MODULE; }
// Four audio outputs, eight audio inputs with odd names, the last one auto-duplicated.
inline std::string manyPinsModule() { return VXHOST_CHECK_MANY_PINS_MODULE; }

constexpr const char* FaultVariable = "VXHOST_BROKEN_FAULT";

struct ToolRun {
  ChildExit exit;
  std::string output;  // standard output and standard error together, line ends as "\n"

  bool exitedWith(std::uint32_t status) const {
    return exit.kind == ChildExit::Kind::Exited && exit.code == status;
  }
};

// Runs `vxhost ARGUMENTS...` with the broken module's fault set to `fault` ("" for none), and
// more variables where given.
inline ToolRun runTool(const std::vector<std::string>& arguments, const std::string& fault = "",
                       double timeoutSeconds = 300.0,
                       const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  ChildRequest request;
  request.program = VXHOST_CHECK_TOOL;
  request.arguments = arguments;
  request.environment = {{FaultVariable, fault}};
  request.environment.insert(request.environment.end(), environment.begin(), environment.end());
  request.timeoutSeconds = timeoutSeconds;
  request.keptHeadBytes = std::size_t{1} << 20;
  request.keptTailBytes = std::size_t{1} << 20;
  ToolRun run{runChild(request), {}};
  for (const char c : run.exit.output) {
    if (c != '\r') run.output += c;
  }
  return run;
}

struct ReportLine {
  std::string verdict;
  std::string name;
  std::string detail;
};

// The report's check lines, in order.
inline std::vector<ReportLine> checkLines(const std::string& output) {
  static const std::regex line(R"(^  (pass|FAIL|CRASH|TIMEOUT|skip) +([a-z-]+)( +(.*))?$)");
  std::vector<ReportLine> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::smatch match;
    const std::string text = output.substr(start, end - start);
    if (std::regex_match(text, match, line)) lines.push_back({match[1], match[2], match[4]});
    start = end + 1;
  }
  return lines;
}

inline std::optional<ReportLine> lineOf(const std::vector<ReportLine>& lines,
                                        const std::string& name) {
  for (const ReportLine& line : lines) {
    if (line.name == name) return line;
  }
  return std::nullopt;
}

// Sets the broken module's fault in this process while it lives.
class FaultInThisProcess {
 public:
  explicit FaultInThisProcess(const std::string& fault) { set(fault.c_str()); }
  ~FaultInThisProcess() { set(""); }
  FaultInThisProcess(const FaultInThisProcess&) = delete;
  FaultInThisProcess& operator=(const FaultInThisProcess&) = delete;

 private:
  static void set(const char* value) {
#if defined(_WIN32)
    _putenv_s(FaultVariable, value);
#else
    setenv(FaultVariable, value, 1);
#endif
  }
};

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __lsan_disable();
extern "C" void __lsan_enable();
#endif

// What is allocated while it lives is never reported as a leak at exit: for a module that leaks
// on purpose, in this process.
class LeaksAllowed {
 public:
  LeaksAllowed() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~LeaksAllowed() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  LeaksAllowed(const LeaksAllowed&) = delete;
  LeaksAllowed& operator=(const LeaksAllowed&) = delete;
};

}  // namespace vxhost::check::test
