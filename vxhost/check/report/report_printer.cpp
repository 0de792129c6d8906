/*
 * Formats check results as aligned text. The constructor measures the longest check name, and
 * result() builds its name column and the indent of continuation lines from that width, so names
 * missing from that list may break the alignment. summary() counts the verdicts, prints the
 * command that repeats the first failure and turns the same counts into the exit status. The
 * header, each result and the summary are flushed as they are written, so a reader sees progress
 * while later checks still run.
 */
#include "vxhost/check/report/report_printer.h"

#include <algorithm>
#include <cstring>

#include "vxhost/check/runner/command_words.h"

namespace vxhost::check {

namespace {

// Two more than "TIMEOUT", the longest verdict word, so at least two blanks follow a verdict.
constexpr std::size_t VerdictWidth = 9;

std::string padded(const std::string& text, std::size_t width) {
  // Text as wide as its column or wider still gets one blank, so neighbouring columns cannot
  // touch.
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::size_t widestName(std::span<const CheckInfo> checks) {
  std::size_t width = 0;
  for (const CheckInfo& check : checks) width = std::max(width, std::strlen(check.name));
  return width + 2;
}

}  // namespace

const char* verdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "pass";
    case Verdict::Fail:
      return "FAIL";
    case Verdict::Crash:
      return "CRASH";
    case Verdict::Timeout:
      return "TIMEOUT";
    case Verdict::Skip:
      return "skip";
  }
  return "?";
}

ReportPrinter::ReportPrinter(std::ostream& out, std::span<const CheckInfo> checks)
    : out_(out), nameWidth_(widestName(checks)) {}

void ReportPrinter::header(const std::string& modulePath, std::uint64_t seed,
                           const std::string& how) {
  out_ << "vxhost check " << modulePath << "\n"
       << "seed " << seed << " (--seed " << seed << " repeats this run); " << how << "\n\n";
  out_.flush();
}

void ReportPrinter::result(const CheckResult& result) {
  // The left margin and both columns: a longest name of 11 gives a name width of 13 and an indent
  // of 2 + 9 + 13 = 24.
  const std::string indent(2 + VerdictWidth + nameWidth_, ' ');
  std::string detail = result.detail;
  // A reason of several lines keeps its own lines, each under the first.
  for (std::size_t at = detail.find('\n'); at != std::string::npos;
       at = detail.find('\n', at + 1)) {
    // The next search starts inside the inserted blanks, which hold no line feed, so each original
    // line feed is handled once.
    detail.insert(at + 1, indent);
  }
  std::string line = "  " + padded(verdictWord(result.verdict), VerdictWidth) +
                     padded(result.name, nameWidth_) + detail;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out_ << line << "\n";
  for (const std::string& printed : result.output) out_ << indent << "| " << printed << "\n";
  out_.flush();
}

int ReportPrinter::summary(const std::vector<CheckResult>& results, const std::string& modulePath,
                           std::optional<std::int32_t> moduleNumber, std::uint64_t seed,
                           const std::string& tool) {
  auto count = [&](Verdict verdict) {
    return std::count_if(results.begin(), results.end(),
                         [&](const CheckResult& r) { return r.verdict == verdict; });
  };
  out_ << "\n"
       << results.size() << (results.size() == 1 ? " check: " : " checks: ") << count(Verdict::Pass)
       << " passed";
  const std::pair<Verdict, const char*> others[] = {{Verdict::Fail, "failed"},
                                                    {Verdict::Crash, "crashed"},
                                                    {Verdict::Timeout, "timed out"},
                                                    {Verdict::Skip, "skipped"}};
  for (const auto& [verdict, word] : others) {
    if (const auto n = count(verdict); n > 0) out_ << ", " << n << " " << word;
  }
  out_ << "\n";
  // Checks skipped on request fail nothing; those skipped because the module does not load come
  // after a load check that failed.
  const bool allPassed =
      count(Verdict::Fail) + count(Verdict::Crash) + count(Verdict::Timeout) == 0;
  if (!allPassed) {
    const auto first = std::find_if(results.begin(), results.end(), [](const CheckResult& r) {
      return r.verdict != Verdict::Pass && r.verdict != Verdict::Skip;
    });
    // A failing count above zero means a match was found; the fallback only keeps the end iterator
    // from being dereferenced.
    const std::string name = first != results.end() ? first->name : "NAME";
    std::vector<std::string> words{tool, "check", modulePath};
    if (moduleNumber) words.insert(words.end(), {"--module", std::to_string(*moduleNumber)});
    words.insert(words.end(), {"--only", name, "--seed", std::to_string(seed)});
    out_ << "To repeat a check in this process, under a debugger if need be: " << commandText(words)
         << "\n";
  }
  out_.flush();
  // An empty result list also gives 0, as all three counts are zero.
  return allPassed ? 0 : 1;
}

void ReportPrinter::list(std::ostream& out, std::span<const CheckInfo> checks) {
  const std::size_t width = widestName(checks);
  for (const CheckInfo& check : checks)
    out << "  " << padded(check.name, width) << check.summary << "\n";
}

}  // namespace vxhost::check
