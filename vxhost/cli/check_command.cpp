#include "vxhost/cli/check_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/check/report/report_printer.h"
#include "vxhost/check/runner/check_runner.h"
#include "vxhost/check/runner/child_process.h"
#include "vxhost/check/runner/crash_report.h"
#include "vxhost/check/runner/interrupt_cleanup.h"
#include "vxhost/cli/check_reports.h"
#include "vxhost/cli/module_search.h"
#include "vxhost/cli/output_file.h"
#include "vxhost/cli/output_targets.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/image_extent.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/text.h"
#include "vxhost/output/printable_text.h"

namespace vxhost::cli {

using namespace vxhost::check;

namespace {

std::uint64_t freshSeed() {
  std::random_device device;
  const std::uint64_t drawn = (std::uint64_t{device()} << 32) ^ device();
  const auto now =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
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
  const bool digits =
      !text.empty() && text.size() <= 7 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::uint64_t mebibytes = digits ? std::stoull(text) : 0;
  if (mebibytes < 64 || mebibytes > (1u << 20)) {
    throw UsageError("--memory-limit " + text + ": not a whole number of MiB from 64 to 1048576");
  }
  return mebibytes << 20;
}

std::uint64_t parseSeed(const std::string& text) {
  std::uint64_t seed = 0;
  const bool digits =
      !text.empty() && text.size() <= 20 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  bool fits = digits;
  for (const char c : text) {
    if (!fits) break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (seed > (UINT64_MAX - digit) / 10) fits = false;
    seed = seed * 10 + digit;
  }
  if (!fits)
    throw UsageError("--seed " + text + ": not a whole number from 0 to 18446744073709551615");
  return seed;
}

// --module: a module number the ABI allows, from 0 on.
std::int32_t parseModuleNumber(const std::string& text) {
  const bool digits =
      !text.empty() && text.size() <= 4 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long number = digits ? std::stol(text) : -1;
  if (number < 0 || number >= MaxModules) {
    throw UsageError("--module " + text + ": not a whole number from 0 to " +
                     std::to_string(MaxModules - 1));
  }
  return static_cast<std::int32_t>(number);
}

// The modules the file holds, counted once its load check passed in a child of its own (which
// counts them too): the same calls have answered there, so they do not end this process.
std::int32_t modulesHeld(const std::string& module) {
  try {
    return std::max(countModules(*ModuleLibrary::load(module)), 1);
  } catch (const HostError&) {
    return 1;
  }
}

// Whether the file has passed the load check, so that this process may load it to count its
// modules: run here, or in a child of its own (asked for now when the run had not chosen it).
bool loadPassedFor(const ModuleRecords& records, const CheckInfo* loadCheck, bool here,
                   const ChildSettings& child) {
  if (here) return true;
  for (const CheckRecord& record : records.records) {
    if (record.result.name == loadCheck->name && record.result.verdict != Verdict::Skip) {
      return record.result.verdict == Verdict::Pass;
    }
  }
  return runCheckInChild(*loadCheck, child).verdict == Verdict::Pass;
}

// --seeds: how many seeds the checks run with, from the seed on.
constexpr std::uint64_t MaxSeeds = 1000;

std::uint64_t parseSeeds(const std::string& text) {
  const bool digits =
      !text.empty() && text.size() <= 4 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::uint64_t seeds = digits ? std::stoull(text) : 0;
  if (seeds < 1 || seeds > MaxSeeds)
    throw UsageError("--seeds " + text + ": not a whole number from 1 to 1000");
  return seeds;
}

// "a,b" and "c" given as --skip a,b --skip c, or --only a,b: the checks named, each known.
std::vector<const CheckInfo*> namedChecks(const std::string& option,
                                          const std::vector<std::string>& lists) {
  std::vector<const CheckInfo*> named;
  for (const std::string& list : lists) {
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string name = list.substr(start, end - start);
      while (!name.empty() && name.front() == ' ') name.erase(name.begin());
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (name.empty()) throw UsageError(option + " " + list + ": a check's name is missing");
      const CheckInfo* check = findCheck(name);
      if (check == nullptr)
        throw UsageError("unknown check \"" + name + "\"; the checks are " + checkNames());
      if (std::find(named.begin(), named.end(), check) == named.end()) named.push_back(check);
      start = end + 1;
    }
  }
  return named;
}

// A file of neither executable format is no module; the loader's own words would say less.
void requireModuleFile(const std::string& module) {
  if (const std::string problem = moduleFileProblem(module); !problem.empty())
    throw HostError(module + ": " + problem);
  if (!imageKind(module)) {
    throw UsageError(module + ": is not a module file: neither an ELF nor a PE file (a " +
                     loadableKind().describe() + " library is)");
  }
}

// A report registered with the interrupt handlers while it is written, and what ends it.
class ClosedOnStop {
 public:
  ClosedOnStop() = default;
  ~ClosedOnStop() { close(); }
  ClosedOnStop(const ClosedOnStop&) = delete;
  ClosedOnStop& operator=(const ClosedOnStop&) = delete;

  void open(const OutputFile& file) {
    slot_ = cleanup::addReport(file.descriptor(), file.temporaryPath().c_str(),
                               file.targetPath().c_str());
  }
  void set(const std::vector<std::string_view>& pieces) noexcept {
    cleanup::Closing closing;
    for (std::size_t i = 0; i < pieces.size() && i < cleanup::ClosingPieces; ++i) {
      closing.data[i] = pieces[i].data();
      closing.size[i] = pieces[i].size();
    }
    cleanup::setClosing(slot_, closing);
  }
  void close() noexcept {
    cleanup::removeReport(slot_);
    slot_ = -1;
  }

 private:
  int slot_ = -1;
};

}  // namespace

CLI::App* addCheckCommand(CLI::App& app, CheckArguments& arguments) {
  CLI::App* command = app.add_subcommand(
      "check",
      "Validate module files: run checks of what a module of this ABI promises a host, each in a\n"
      "process of its own, and report each as passed, failed, crashed or timed out");
  command->add_option("MODULE", arguments.modules,
                      "The module files, each checked in turn; by default the one built beside the "
                      "tool (../vorlanx.sem,\n"
                      "then ./vorlanx.sem)");
  CLI::Option* only = command->add_option(
      "--only", arguments.only,
      "Run only these checks, NAME or NAME,NAME; one alone runs in this process (for a debugger),\n"
      "unless --timeout is given");
  command
      ->add_option("--skip", arguments.skip,
                   "Do not run these checks, NAME or NAME,NAME; may be repeated")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  command->add_option(
      "--module", arguments.moduleText,
      "Check only module N of each file (default: every module the file holds, numbered from 0 "
      "until getModuleProperties answers 0)");
  command->add_option(
      "--seed", arguments.seedText,
      "Seed of the random choices, to repeat a run (default: a new one, printed with the report)");
  command->add_option(
      "--seeds", arguments.seedsText,
      "Run the checks that make random choices with N seeds, the seed and the N-1 after it\n"
      "(default 1, at most 1000)");
  command->add_flag("--list", arguments.list, "List the checks and what each verifies")
      ->excludes(only);
  command->add_option(
      "--timeout", arguments.timeout,
      "Seconds a check may run before it is stopped and reported (default 20, at most 86400);\n"
      "with --only NAME, runs that check in a process of its own too");
  command->add_option(
      "--memory-limit", arguments.memoryLimit,
      "MiB of address space a check's process may use before its allocations fail, reported "
      "by name (default 1024; not under AddressSanitizer)");
  command->add_option(
      "--json", arguments.jsonFile,
      "Also write the results to FILE as JSON (- for standard output), one object per check");
  command->add_option(
      "--junit", arguments.junitFile,
      "Also write the results to FILE as JUnit XML (- for standard output), for CI systems");
  // The parent's request to a child: write the verdict to FILE. Not for people.
  command->add_option("--result-file", arguments.resultFile)->group("");
  command->add_option("--crash-file", arguments.crashFile)->group("");
  return command;
}

int checkCommand(const CheckArguments& arguments, std::ostream& out) {
  const std::span<const CheckInfo> checks = allChecks();
  const double timeoutSeconds = parseTimeout(arguments.timeout.value_or("20"));
  const std::uint64_t givenMemoryLimit = parseMemoryLimit(arguments.memoryLimit);
  const std::uint64_t memoryLimit = canLimitMemory() ? givenMemoryLimit : 0;
  const std::uint64_t givenSeed = arguments.seedText ? parseSeed(*arguments.seedText) : 0;
  const std::uint64_t seeds = arguments.seedsText ? parseSeeds(*arguments.seedsText) : 1;
  // --module N checks module N alone; without it every module the file holds is checked.
  const bool moduleChosen = arguments.moduleText.has_value();
  const std::int32_t chosenModule = moduleChosen ? parseModuleNumber(*arguments.moduleText) : 0;
  for (const auto& [option, file] :
       {std::pair{"--json", &arguments.jsonFile}, std::pair{"--junit", &arguments.junitFile}}) {
    if (*file && (*file)->empty()) throw UsageError(std::string(option) + ": no file named");
    if (*file && arguments.list) {
      throw UsageError(std::string(option) +
                       ": --list runs no checks, so there are no results to write");
    }
  }
  if (arguments.jsonFile && arguments.junitFile && *arguments.jsonFile == *arguments.junitFile) {
    throw UsageError(
        "--junit " + *arguments.junitFile + ": --json already writes " +
        (*arguments.jsonFile == "-" ? std::string("to standard output") : "that file") +
        "; give each report a file of its own");
  }
  if (arguments.list) {
    ReportPrinter::list(out, checks);
    return ExitSuccess;
  }
  const std::vector<const CheckInfo*> only = arguments.only.empty()
                                                 ? std::vector<const CheckInfo*>{}
                                                 : namedChecks("--only", {arguments.only});
  const std::vector<const CheckInfo*> skipped = namedChecks("--skip", arguments.skip);
  std::vector<std::string> modules;
  if (arguments.modules.empty()) {
    modules.push_back(resolveModulePath(""));
  } else {
    for (const std::string& module : arguments.modules)
      modules.push_back(resolveModulePath(module));
  }
  for (const std::string& module : modules) requireModuleFile(module);
  {
    std::vector<NamedFile> inputs;
    for (const std::string& module : modules) inputs.push_back({"the module", module});
    std::vector<NamedFile> outputs;
    if (arguments.jsonFile) outputs.push_back({"--json", *arguments.jsonFile});
    if (arguments.junitFile) outputs.push_back({"--junit", *arguments.junitFile});
    refuseSharedFiles(inputs, outputs);
  }
  const std::uint64_t seed = arguments.seedText ? givenSeed : freshSeed();

  if (!arguments.resultFile.empty()) {
    // A child of a full run: the verdict goes to the parent alone, so that whatever the child
    // prints is the module's or its runtime's.
    if (only.size() != 1 || modules.size() != 1)
      throw UsageError("--result-file: for one check of one module");
    prepareToReportCrashes();
    if (!arguments.crashFile.empty()) reportCrashesTo(arguments.crashFile);
    limitMemory(memoryLimit, arguments.resultFile, MemoryLimitNote);
    const CheckResult result = runCheckHere(*only.front(), modules.front(), seed, chosenModule);
    writeResultFile(arguments.resultFile, result);
    return result.verdict == Verdict::Pass || result.verdict == Verdict::Skip ? ExitSuccess
                                                                              : ExitFailure;
  }

  // With a report on standard output, the readable one goes to standard error.
  const bool reportOnStdout = (arguments.jsonFile && *arguments.jsonFile == "-") ||
                              (arguments.junitFile && *arguments.junitFile == "-");
  PrintableStream printableErr(std::cerr);
  std::ostream& report = reportOnStdout ? static_cast<std::ostream&>(printableErr) : out;
  // A stop (Ctrl-C, SIGTERM, SIGHUP) ends each report as it stands, marked as interrupted, and puts
  // it in place; the tool then ends by the signal, as it would have. Everything written to a
  // report, and what would end it, changes with the interrupts held off, so that a stop finds the
  // two matching.
  catchInterrupts();
  cleanup::setStopNote(arguments.jsonFile || arguments.junitFile
                           ? "; the reports hold the checks that had ended, marked as interrupted"
                           : ", before the checks had ended");
  std::optional<OutputFile> jsonFile;
  std::optional<OutputFile> junitFile;
  std::optional<CheckJsonWriter> json;
  std::optional<JunitWriter> junit;
  ClosedOnStop jsonOnStop;
  ClosedOnStop junitOnStop;
  auto prepareStop = [&](const std::optional<RunningCheck>& running) {
    if (json) jsonOnStop.set({json->interruptedEnding(running)});
    if (junit) junitOnStop.set(junit->interruptedDocument(running));
  };
  {
    const cleanup::InterruptsHeldOff heldOff;
    if (arguments.jsonFile) jsonOnStop.open(jsonFile.emplace(*arguments.jsonFile));
    if (arguments.junitFile) junitOnStop.open(junitFile.emplace(*arguments.junitFile));
    if (jsonFile) json.emplace(jsonFile->stream(), "vxhost " VORLANX_VERSION, seed, seeds);
    if (junitFile) junit.emplace();
    prepareStop(std::nullopt);
  }
  auto secondsSince = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  // One check alone runs in this process, for a debugger, unless it is to end within a time;
  // several, or all, each in a child.
  const bool here = only.size() == 1 && !arguments.timeout;
  std::vector<const CheckInfo*> selected;
  for (const CheckInfo& check : checks) {
    const bool chosen = only.empty() || std::find(only.begin(), only.end(), &check) != only.end();
    if (chosen) selected.push_back(&check);
  }
  const CheckInfo* loadCheck = &checks.front();
  const std::string timeLimit =
      "each in a process of its own, stopped if it runs longer than " +
      formatSeconds(timeoutSeconds) +
      (memoryLimit > 0 ? ", with " + formatMebibytes(memoryLimit) + " of memory" : "");
  std::string how = here
                        ? std::string("the check ") + only.front()->name + " alone, in this process"
                        : counted(selected.size(), "check", "checks") + ", " + timeLimit;
  if (seeds > 1)
    how += "; the checks that make random choices with seeds " + std::to_string(seed) + " to " +
           std::to_string(seed + seeds - 1);

  std::vector<ModuleRecords> reports;
  int status = ExitSuccess;
  bool firstReport = true;
  for (const std::string& module : modules) {
    // Module 0 first; once it loads, the others the file holds, unless --module chose one.
    std::int32_t held = 1;
    for (std::int32_t index = 0; index < held; ++index) {
      const std::int32_t number = moduleChosen ? chosenModule : index;
      const bool numbered = moduleChosen || held > 1;
      // How the report names the module: the command that checks it alone.
      const std::string target = module + (numbered ? " --module " + std::to_string(number) : "");
      ReportPrinter printer(report, checks);
      if (!firstReport) report << "\n";
      firstReport = false;
      printer.header(target, seed, how);
      {
        const cleanup::InterruptsHeldOff heldOff;
        if (json) json->beginModule(module, number);
        if (junit) junit->beginModule(target);
        prepareStop(std::nullopt);
      }
      ModuleRecords& records = reports.emplace_back(ModuleRecords{module, number, numbered, {}});
      const ChildSettings base{module, number, seed, timeoutSeconds, memoryLimit};
      bool loads = true;
      for (const CheckInfo* check : selected) {
        // The load check makes no random choice; the others are run once per seed, unless they
        // are not run at all.
        const bool skip = std::find(skipped.begin(), skipped.end(), check) != skipped.end();
        const std::uint64_t runs = check == loadCheck || skip || !loads ? 1 : seeds;
        for (std::uint64_t n = 0; n < runs; ++n) {
          CheckRecord record;
          record.seed = seed + n;
          const auto start = std::chrono::steady_clock::now();
          if (skip) {
            record.result = CheckResult{check->name, Verdict::Skip, "skipped with --skip", {}};
          } else if (!loads) {
            record.result =
                CheckResult{check->name, Verdict::Skip, "needs a module that loads", {}};
          } else {
            {
              const cleanup::InterruptsHeldOff heldOff;
              prepareStop(RunningCheck{check->name, record.seed});
            }
            ChildSettings settings = base;
            settings.seed = record.seed;
            record.result = here ? runCheckHere(*check, module, record.seed, number)
                                 : runCheckInChild(*check, settings);
          }
          record.seconds = secondsSince(start);
          // The first check loads the module; every other one needs it loaded.
          if (check == loadCheck && record.result.verdict != Verdict::Pass &&
              record.result.verdict != Verdict::Skip) {
            loads = false;
          }
          CheckResult shown = record.result;
          if (runs > 1) shown.detail = "seed " + std::to_string(record.seed) + ": " + shown.detail;
          printer.result(shown);
          {
            const cleanup::InterruptsHeldOff heldOff;
            if (json) {
              json->result(record);
              jsonFile->check();
            }
            if (junit) junit->result(record);
            prepareStop(std::nullopt);
          }
          records.records.push_back(std::move(record));
        }
      }
      std::vector<CheckResult> results;
      std::optional<std::uint64_t> repeatSeed;  // that of the first check that did not pass
      for (const CheckRecord& record : records.records) {
        results.push_back(record.result);
        const Verdict v = record.result.verdict;
        if (!repeatSeed && v != Verdict::Pass && v != Verdict::Skip) repeatSeed = record.seed;
      }
      if (!moduleChosen && index == 0 && loads && loadPassedFor(records, loadCheck, here, base)) {
        held = modulesHeld(module);
        // The header of module 0 did not know yet that the file holds more; its summary does.
        if (held > 1) records.numbered = true;
      }
      const std::optional<std::int32_t> repeatedNumber =
          records.numbered ? std::optional<std::int32_t>(number) : std::nullopt;
      if (printer.summary(results, module, repeatedNumber, repeatSeed.value_or(seed),
                          arguments.tool) != ExitSuccess) {
        status = ExitFailure;
      }
      {
        const cleanup::InterruptsHeldOff heldOff;
        if (json) json->endModule();
        if (junit)
          junit->endModule(records.numbered ? module + " (module " + std::to_string(number) + ")"
                                            : module);
        prepareStop(std::nullopt);
      }
    }
  }
  if (reports.size() > 1) {
    std::size_t passing = 0;
    for (const ModuleRecords& records : reports)
      passing += countVerdicts(records.records).allPassed() ? 1 : 0;
    report << "\n"
           << counted(reports.size(), "module", "modules") << ": " << passing
           << " passed every check";
    if (passing < reports.size()) report << ", " << reports.size() - passing << " did not";
    report << "\n";
    report.flush();
  }
  const cleanup::InterruptsHeldOff heldOff;
  if (json) json->end();
  if (junit) junit->write(junitFile->stream());
  // Complete now: a stop from here on leaves them as they are.
  jsonOnStop.close();
  junitOnStop.close();
  if (jsonFile) jsonFile->close();
  if (junitFile) junitFile->close();
  return status;
}

}  // namespace vxhost::cli
