#include "vxhost/cli/check_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <cstdio>
#include <random>
#include <vector>

#include "vxhost/check/check_list.h"
#include "vxhost/check/check_runner.h"
#include "vxhost/check/child_process.h"
#include "vxhost/check/report_printer.h"
#include "vxhost/cli/module_search.h"
#include "vxhost/cli/output_file.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/output/json_text.h"
#include "vxhost/output/printable_text.h"

namespace vxhost::cli {

using namespace vxhost::check;

namespace {

std::uint64_t freshSeed() {
  std::random_device device;
  const std::uint64_t drawn = (std::uint64_t{device()} << 32) ^ device();
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // Short enough to type back.
  return (drawn ^ now) % 1000000000ull;
}

// A check may be given up to a day; longer would overflow the clocks that time it.
constexpr double MaxTimeoutSeconds = 86400.0;

double parseTimeout(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || std::isnan(seconds)) {
    throw UsageError("--timeout " + text + ": not a number of seconds");
  }
  if (!(seconds > 0.0) || seconds > MaxTimeoutSeconds) {
    throw UsageError("--timeout " + text + ": must be more than 0 and at most 86400 s (a day)");
  }
  return seconds;
}

// From 64 MiB, below which the tool itself could not run a check, to 1 TiB.
std::uint64_t parseMemoryLimit(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 7 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::uint64_t mebibytes = digits ? std::stoull(text) : 0;
  if (mebibytes < 64 || mebibytes > (1u << 20)) {
    throw UsageError("--memory-limit " + text + ": not a whole number of MiB from 64 to 1048576");
  }
  return mebibytes << 20;
}

std::uint64_t parseSeed(const std::string& text) {
  std::uint64_t seed = 0;
  const bool digits = !text.empty() && text.size() <= 20 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  bool fits = digits;
  for (const char c : text) {
    if (!fits) break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (seed > (UINT64_MAX - digit) / 10) fits = false;
    seed = seed * 10 + digit;
  }
  if (!fits) throw UsageError("--seed " + text + ": not a whole number from 0 to 18446744073709551615");
  return seed;
}

const char* resultWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    case Verdict::Crash: return "crash";
    case Verdict::Timeout: return "timeout";
    case Verdict::Skip: return "skip";
  }
  return "unknown";
}

void writeJsonResult(std::ostream& out, bool first, const CheckResult& result, std::uint64_t seed, double seconds) {
  out << (first ? "\n  " : ",\n  ") << "{\"name\": " << jsonString(result.name) << ", \"result\": \""
      << resultWord(result.verdict) << "\", \"reason\": " << jsonString(result.detail) << ", \"seed\": " << seed
      << ", \"time_s\": " << jsonNumber(seconds) << "}";
}

}  // namespace

CLI::App* addCheckCommand(CLI::App& app, CheckArguments& arguments) {
  CLI::App* command = app.add_subcommand(
      "check",
      "Validate a module file: run checks of what a module of this ABI promises a host, each in a\n"
      "process of its own, and report each as passed, failed, crashed or timed out");
  command->add_option(
      "MODULE", arguments.module,
      "The module file; by default the one built beside the tool (../vorlanx.sem, then ./vorlanx.sem)");
  CLI::Option* only =
      command->add_option("--only", arguments.only, "Run this one check alone, in this process (for a debugger)");
  command->add_option("--seed", arguments.seedText,
                      "Seed of the random choices, to repeat a run (default: a new one, printed with the report)");
  command->add_flag("--list", arguments.list, "List the checks and what each verifies")->excludes(only);
  command->add_option("--timeout", arguments.timeout,
                      "Seconds a check may run before it is stopped and reported (default 20, at most 86400)");
  command->add_option("--memory-limit", arguments.memoryLimit,
                      "MiB of address space a check's process may use before its allocations fail, reported "
                      "by name (default 1024; not under AddressSanitizer)");
  command->add_option("--json", arguments.jsonFile,
                      "Also write the results to FILE as JSON (- for standard output), one object per check");
  // The parent's request to a child: write the verdict to FILE. Not for people.
  command->add_option("--result-file", arguments.resultFile)->group("");
  return command;
}

int checkCommand(const CheckArguments& arguments, std::ostream& out) {
  const std::span<const CheckInfo> checks = allChecks();
  const double timeoutSeconds = parseTimeout(arguments.timeout);
  const std::uint64_t givenMemoryLimit = parseMemoryLimit(arguments.memoryLimit);
  const std::uint64_t memoryLimit = canLimitMemory() ? givenMemoryLimit : 0;
  const std::uint64_t givenSeed = arguments.seedText ? parseSeed(*arguments.seedText) : 0;
  if (arguments.jsonFile && arguments.jsonFile->empty()) throw UsageError("--json: no file named");
  if (arguments.jsonFile && arguments.list) throw UsageError("--json: --list runs no checks, so there are no results to write");
  if (arguments.list) {
    ReportPrinter::list(out, checks);
    return ExitSuccess;
  }
  const CheckInfo* only = nullptr;
  if (!arguments.only.empty()) {
    only = findCheck(arguments.only);
    if (only == nullptr) {
      throw UsageError("unknown check \"" + arguments.only + "\"; the checks are " + checkNames());
    }
  }
  const std::string module = resolveModulePath(arguments.module);
  if (const std::string problem = moduleFileProblem(module); !problem.empty()) throw HostError(module + ": " + problem);
  const std::uint64_t seed = arguments.seedText ? givenSeed : freshSeed();
  // With the JSON on standard output, the readable report goes to standard error.
  const bool jsonOnStdout = arguments.jsonFile && *arguments.jsonFile == "-";
  PrintableStream printableErr(std::cerr);
  std::ostream& report = jsonOnStdout ? static_cast<std::ostream&>(printableErr) : out;
  ReportPrinter printer(report, checks);
  std::optional<OutputFile> json;
  if (arguments.jsonFile && arguments.resultFile.empty()) json.emplace(*arguments.jsonFile);
  bool firstJson = true;
  auto record = [&](const CheckResult& result, double seconds) {
    if (!json) return;
    if (firstJson) json->stream() << "{\"module\": " << jsonString(module) << ", \"seed\": " << seed << ", \"checks\": [";
    writeJsonResult(json->stream(), firstJson, result, seed, seconds);
    firstJson = false;
    json->check();
  };
  auto finishJson = [&] {
    if (!json) return;
    if (firstJson) json->stream() << "{\"module\": " << jsonString(module) << ", \"seed\": " << seed << ", \"checks\": [";
    json->stream() << "\n]}\n";
    json->close();
  };
  auto secondsSince = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  if (only != nullptr && !arguments.resultFile.empty()) {
    // A child of a full run: the verdict goes to the parent alone, so that whatever the child
    // prints is the module's or its runtime's.
    prepareToReportCrashes();
    limitMemory(memoryLimit, arguments.resultFile, MemoryLimitNote);
    const CheckResult result = runCheckHere(*only, module, seed);
    writeResultFile(arguments.resultFile, result);
    return result.verdict == Verdict::Pass ? ExitSuccess : ExitFailure;
  }
  if (only != nullptr) {
    printer.header(module, seed, std::string("the check ") + only->name + " alone, in this process");
    const auto start = std::chrono::steady_clock::now();
    const CheckResult result = runCheckHere(*only, module, seed);
    printer.result(result);
    record(result, secondsSince(start));
    finishJson();
    return printer.summary({result}, module, seed);
  }

  printer.header(module, seed,
                 std::to_string(checks.size()) + " checks, each in a process of its own, stopped after " +
                     formatSeconds(timeoutSeconds) +
                     (memoryLimit > 0 ? ", with " + formatMebibytes(memoryLimit) + " of memory" : ""));
  const ChildSettings settings{module, seed, timeoutSeconds, memoryLimit};
  std::vector<CheckResult> results;
  bool loads = true;
  for (const CheckInfo& check : checks) {
    CheckResult result;
    const auto start = std::chrono::steady_clock::now();
    if (loads) {
      result = runCheckInChild(check, settings);
    } else {
      result = CheckResult{check.name, Verdict::Skip, "needs a module that loads", {}};
    }
    // The first check loads the module; every other one needs it loaded.
    if (&check == &checks.front() && result.verdict != Verdict::Pass) loads = false;
    printer.result(result);
    record(result, secondsSince(start));
    results.push_back(std::move(result));
  }
  finishJson();
  return printer.summary(results, module, seed);
}

}  // namespace vxhost::cli
