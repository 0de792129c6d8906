/*
 * Declares the check subcommand and carries it out in one of several ways: listing the checks,
 * running one in this process, or running them all in child processes. The parsed options travel
 * in CheckArguments, which addCheckCommand fills during parsing and checkCommand reads afterwards.
 * The module path and the seed are settled once, before any check starts, so all checks of a run
 * share them.
 */
#include "vxhost/check/check_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "vxhost/check/check_list.h"
#include "vxhost/check/check_runner.h"
#include "vxhost/check/child_process.h"
#include "vxhost/check/report_printer.h"
#include "vxhost/cli/module_search.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

// Mixes in the clock because the standard lets random_device repeat the same sequence in each run.
// The remainder keeps the seed between 0 and 999999999, nine digits at most.
std::uint64_t freshSeed() {
  std::random_device device;
  const std::uint64_t drawn = (std::uint64_t{device()} << 32) ^ device();
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // Short enough to type back.
  return (drawn ^ now) % 1000000000ull;
}

bool fileExists(const std::string& path) {
  std::FILE* file = std::fopen(DynamicLibrary::nativePath(path).c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

// The options hold references into arguments, which must therefore outlive the parsing of app.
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
  // Sets the seed only when the option is given; an empty one tells checkCommand to draw its own.
  command->add_option_function<std::uint64_t>(
      "--seed", [&arguments](const std::uint64_t& seed) { arguments.seed = seed; },
      "Seed of the random choices, to repeat a run (default: a new one, printed with the report)");
  command->add_flag("--list", arguments.list, "List the checks and what each verifies")->excludes(only);
  command
      ->add_option("--timeout", arguments.timeoutSeconds,
                   "Seconds a check may run before it is stopped and reported (default 20)")
      ->check(CLI::PositiveNumber);
  // The parent's request to a child: write the verdict to FILE. Not for people.
  command->add_option("--result-file", arguments.resultFile)->group("");
  return command;
}

int checkCommand(const CheckArguments& arguments, std::ostream& out) {
  const std::span<const CheckInfo> checks = allChecks();
  if (arguments.list) {
    ReportPrinter::list(out, checks);
    return cli::ExitSuccess;
  }
  const CheckInfo* only = nullptr;
  if (!arguments.only.empty()) {
    // Looked up before the module path is resolved, so a mistyped name is reported as a usage
    // error whatever the state of the module file.
    only = findCheck(arguments.only);
    if (only == nullptr) {
      throw cli::UsageError("unknown check \"" + arguments.only + "\"; the checks are " + checkNames());
    }
  }
  const std::string module = cli::resolveModulePath(arguments.module);
  if (!fileExists(module)) throw HostError(module + ": no such file");
  const std::uint64_t seed = arguments.seed.value_or(freshSeed());
  ReportPrinter printer(out, checks);

  if (only != nullptr && !arguments.resultFile.empty()) {
    // A child of a full run: the verdict goes to the parent alone, so that whatever the child
    // prints is the module's or its runtime's.
    prepareToReportCrashes();
    // Runs after crash reporting is set up, since the module's code may crash this process at any
    // point from here on.
    const CheckResult result = runCheckHere(*only, module, seed);
    writeResultFile(arguments.resultFile, result);
    return result.verdict == Verdict::Pass ? cli::ExitSuccess : cli::ExitFailure;
  }
  if (only != nullptr) {
    printer.header(module, seed, std::string("the check ") + only->name + " alone, in this process");
    const CheckResult result = runCheckHere(*only, module, seed);
    printer.result(result);
    // The summary of the single result also supplies the exit code, as it does for a full run.
    return printer.summary({result}, module, seed);
  }

  printer.header(module, seed,
                 std::to_string(checks.size()) + " checks, each in a process of its own, stopped after " +
                     formatSeconds(arguments.timeoutSeconds));
  const ChildSettings settings{module, seed, arguments.timeoutSeconds};
  std::vector<CheckResult> results;
  bool loads = true;
  // Taken by reference because the test for the first check compares addresses, which a copy would
  // never match.
  for (const CheckInfo& check : checks) {
    CheckResult result;
    if (loads) {
      result = runCheckInChild(check, settings);
    } else {
      // If the first check fails, crashes or times out, the others are still listed, as skipped,
      // but no process is started for them.
      result = CheckResult{check.name, Verdict::Skip, "needs a module that loads", {}};
    }
    // The first check loads the module; every other one needs it loaded.
    if (&check == &checks.front() && result.verdict != Verdict::Pass) loads = false;
    // Printed as soon as each check ends, and before the next line moves the result away.
    printer.result(result);
    results.push_back(std::move(result));
  }
  return printer.summary(results, module, seed);
}

}  // namespace vxhost::check
