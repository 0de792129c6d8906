/*
 * Runs one check and settles on one verdict for it. In this process, runCheckHere turns whatever
 * the check throws into a skip or a failure. In a child, runCheckInChild weighs how the process
 * ended, its peak memory and the text of its result file; the order of its branches is the order
 * of precedence among these. writeResultFile and readResultFile are two ends of one format, a
 * verdict word, a line feed and then the detail, and must change together.
 */
#include "vxhost/check/runner/check_runner.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/check/runner/crash_report.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

// A verdict and its reason are a few lines; a child cannot make the parent read more than this.
constexpr std::size_t ResultFileLimit = 1 << 16;
constexpr std::size_t HeadLines = 8;
constexpr std::size_t TailLines = 4;
constexpr std::size_t LongestLine = 200;

// Under the sanitizers of a test build, a crash must reach the parent as the signal itself: the
// sanitizers leave the fault signals alone, and what they find themselves ends in abort().
std::vector<std::pair<std::string, std::string>> childEnvironment() {
#if defined(_WIN32)
  return {};
#else
  auto extended = [](const char* name, const char* more) {
    const char* present = std::getenv(name);
    const std::string before = present != nullptr ? present : "";
    // Options already set are kept and these go behind them after a colon, because the sanitizers
    // let a later setting override an earlier one.
    return std::pair<std::string, std::string>{name, before.empty() ? more : before + ":" + more};
  };
  return {
      extended("ASAN_OPTIONS",
               "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:abort_on_error=1"),
      extended("UBSAN_OPTIONS", "abort_on_error=1:print_stacktrace=1")};
#endif
}

}  // namespace

// The shift rounds down: one and a half mebibytes prints as "1 MiB".
std::string formatMebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string formatSeconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", value);
  return text;
}

CheckResult runCheckHere(const CheckInfo& check, const std::string& modulePath, std::uint64_t seed,
                         std::int32_t moduleNumber) {
  CheckResult result;
  result.name = check.name;
  CheckContext context(modulePath, seed, check.name, moduleNumber);
  try {
    // Done inside the try, so that a skip thrown here becomes a verdict just like one thrown by
    // the check.
    if (check.needs == Needs::Patch) context.requireDspPins();
    check.run(context);
    result.detail = context.noteText();
  } catch (const CheckSkipped& e) {
    result.verdict = Verdict::Skip;
    result.detail = e.what();
  } catch (const CheckFailure& e) {
    result.verdict = Verdict::Fail;
    result.detail = e.what();
  } catch (const HostError& e) {
    result.verdict = Verdict::Fail;
    result.detail = e.what();
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the one for std::exception, the base class of
    // std::bad_alloc, which would otherwise take the exception.
    result.verdict = Verdict::Fail;
    // The opening words must match the limit text in runCheckInChild, which looks for them as a
    // prefix.
    result.detail = nearMemoryLimit()
                        ? "reached the memory limit of " + formatMebibytes(memoryLimit()) +
                              " (--memory-limit): an allocation failed"
                        : "an allocation failed (std::bad_alloc)";
  } catch (const std::exception& e) {
    result.verdict = Verdict::Fail;
    result.detail = std::string("an exception reached the host: ") + e.what();
  } catch (...) {
    result.verdict = Verdict::Fail;
    result.detail = "an exception of unknown type reached the host";
  }
  return result;
}

void writeResultFile(const std::string& path, const CheckResult& result) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Crash and Timeout have no word of their own here; runCheckHere does not produce them, since
  // only the parent can observe them.
  const char* verdict = result.verdict == Verdict::Pass   ? "pass"
                        : result.verdict == Verdict::Skip ? "skip"
                                                          : "fail";
  file << verdict << "\n" << result.detail;
}

std::optional<CheckResult> readResultFile(const std::string& text, const std::string& name) {
  const std::size_t end = text.find('\n');
  // Without a line feed the verdict line is absent or cut short, so the text counts as no report.
  if (end == std::string::npos) return std::nullopt;
  const std::string word = text.substr(0, end);
  Verdict verdict = Verdict::Fail;
  if (word == "pass") {
    verdict = Verdict::Pass;
  } else if (word == "skip") {
    verdict = Verdict::Skip;
  } else if (word != "fail") {
    // MemoryLimitNote ends up here too: its word is no verdict, so the parent recognises it by
    // comparing the whole text.
    return std::nullopt;
  }
  // Later line feeds belong to the detail: "fail\na\nb" gives the detail "a\nb".
  return CheckResult{name, verdict, text.substr(end + 1), {}};
}

std::vector<std::string> outputExcerpt(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > LongestLine) {
      // A line of 250 characters keeps 200 and says that 50 more followed.
      const std::size_t more = line.size() - LongestLine;
      line.resize(LongestLine);
      line += " ... (" + std::to_string(more) + " more characters)";
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Thirteen lines are returned whole, because 8 + "..." + 4 would be thirteen as well; fourteen
  // is the first count that gets shortened.
  if (lines.size() <= HeadLines + TailLines + 1) return lines;
  std::vector<std::string> excerpt(lines.begin(), lines.begin() + HeadLines);
  excerpt.push_back("...");
  excerpt.insert(excerpt.end(), lines.end() - TailLines, lines.end());
  return excerpt;
}

CheckResult runCheckInChild(const CheckInfo& check, const ChildSettings& settings) {
  // Both files must outlive runChild and the reads below; their destructors remove them when this
  // function returns.
  const TemporaryFile resultFile("result");
  const TemporaryFile crashFile("crash");
  ChildRequest request;
  request.program = currentExecutable();
  request.arguments = {"check",         settings.modulePath,
                       "--module",      std::to_string(settings.moduleNumber),
                       "--only",        check.name,
                       "--seed",        std::to_string(settings.seed),
                       "--result-file", resultFile.path(),
                       "--crash-file",  crashFile.path()};
  if (settings.memoryLimitBytes > 0) {
    request.arguments.push_back("--memory-limit");
    // The option carries whole mebibytes, while the request below keeps the limit in bytes.
    request.arguments.push_back(std::to_string(settings.memoryLimitBytes >> 20));
  }
  request.environment = childEnvironment();
  request.timeoutSeconds = settings.timeoutSeconds;
  request.memoryLimitBytes = settings.memoryLimitBytes;
  const ChildExit exit = runChild(request);

  CheckResult result;
  result.name = check.name;
  const std::string reportedText = resultFile.read(ResultFileLimit);
  // With a limit of 1024 MiB, a peak of 896 MiB already counts as reaching it. That alone fails
  // nothing: a check that passed and whose process exited with 0 stays passed.
  const bool limitReached =
      reportedText == MemoryLimitNote || reaches(exit.peakMemoryBytes, settings.memoryLimitBytes);
  const std::optional<CheckResult> reported = readResultFile(reportedText, check.name);
  // Stays empty unless a signal or an exception ended the child, so the branches below use it as
  // the test for a crash.
  std::string ending;
  if (exit.kind == ChildExit::Kind::Signalled)
    ending = "ended by signal " + signalDescription(static_cast<int>(exit.code));
  if (exit.kind == ChildExit::Kind::Exception)
    ending = "ended by exception " + exceptionDescription(exit.code);
  // Tested before the reported verdict: a check that wrote "pass" but whose process then hung is
  // still a timeout.
  if (exit.kind == ChildExit::Kind::TimedOut) {
    result.verdict = Verdict::Timeout;
    result.detail = "still running after " + formatSeconds(settings.timeoutSeconds) + "; stopped";
  } else if (exit.kind == ChildExit::Kind::OutputLimit) {
    result.verdict = Verdict::Fail;
    result.detail = "its process wrote more than " + formatMebibytes(request.outputLimitBytes) +
                    " to its standard output and error; stopped";
  } else if (limitReached && (!reported || reported->verdict != Verdict::Pass || !ending.empty() ||
                              exit.code != 0)) {
    // Named first: what the process did at the limit (a crash, an exception) follows from it.
    result.verdict = Verdict::Fail;
    const std::string limit =
        "reached the memory limit of " + formatMebibytes(settings.memoryLimitBytes);
    result.detail = limit + " (--memory-limit)";
    if (reported && reported->verdict == Verdict::Fail) {
      // A child that named the limit itself keeps its own text, so the limit is not told twice;
      // any other reason is put behind it after a colon.
      result.detail = reported->detail.rfind(limit, 0) == 0
                          ? reported->detail
                          : result.detail + ": " + reported->detail;
    }
    if (!ending.empty()) result.detail += "; its process then " + ending;
  } else if (reported && reported->verdict == Verdict::Fail) {
    // The check's own reason comes first; how its process ended afterwards is told after it.
    result = *reported;
    if (!ending.empty()) result.detail += " (its process then " + ending + ")";
    // Leaves before the output is attached: a failure the check explained itself is shown without
    // what the process printed.
    return result;
  } else if (!ending.empty()) {
    result.verdict = Verdict::Crash;
    result.detail = ending + (reported ? " after the check had passed" : "");
    // When the crash file holds no readable report, the signal or exception alone is the detail.
    if (const std::optional<CrashReport> crash = readCrashReport(crashFile.read(ResultFileLimit))) {
      for (const std::string& line : describeCrash(*crash, settings.modulePath))
        result.detail += "\n" + line;
    }
  } else if (reported && exit.code == 0) {
    // Failures have been dealt with above, so this returns a pass or a skip.
    return *reported;
  } else if (reported) {
    result.verdict = Verdict::Fail;
    result.detail =
        "passed, but its process then ended with exit status " + std::to_string(exit.code);
  } else {
    // Even exit status 0 is a crash here, since a process that ends without a readable result has
    // not finished its check.
    result.verdict = Verdict::Crash;
    result.detail = "its process ended with exit status " + std::to_string(exit.code) +
                    " before the check reported a result";
  }
  result.output = outputExcerpt(exit.output);
  return result;
}

}  // namespace vxhost::check
