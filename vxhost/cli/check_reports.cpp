/*
 * Turns check results into a JSON report streamed piece by piece and a JUnit XML document held in
 * memory until it is asked for. Both writers expect a module to be begun, its results passed in,
 * and the module ended before the next begins or the report is finished. Each result goes into the
 * open module's counts, which start afresh with each module, and into the run's totals, which are
 * never reset. The flag for an open module decides how much an interrupted report still has to
 * close.
 */
#include "vxhost/cli/check_reports.h"

#include <cstdio>
#include <sstream>

#include "vxhost/output/json_text.h"

namespace vxhost::cli {

using check::Verdict;

namespace {

const char* resultWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "pass";
    case Verdict::Fail:
      return "fail";
    case Verdict::Crash:
      return "crash";
    case Verdict::Timeout:
      return "timeout";
    case Verdict::Skip:
      return "skip";
  }
  // Reached only for a value outside the enumerators; with no default case above, a compiler can
  // warn when a new verdict is left out.
  return "unknown";
}

// Writes the fields without surrounding braces, so that a caller can put its own first, as the
// whole run's summary does with "modules".
void writeCounts(std::ostream& out, const VerdictCounts& counts) {
  out << "\"checks\": " << counts.checks << ", \"passed\": " << counts.passed
      << ", \"failed\": " << counts.failed << ", \"crashed\": " << counts.crashed
      << ", \"timed_out\": " << counts.timedOut << ", \"skipped\": " << counts.skipped;
}

// Text as XML character data or an attribute's value: markup escaped, and the control
// characters XML 1.0 cannot hold shown as \xNN.
std::string xml(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // values below 0x20; as unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\n':
        // A parser turns a literal line break or tab in an attribute into a space; the character
        // reference keeps it.
        escaped += "&#10;";
        break;
      case '\t':
        escaped += "&#9;";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          escaped += hex;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

// Keeps `checks` equal to the sum of the five other counts, skipped checks included.
void VerdictCounts::add(Verdict verdict) {
  ++checks;
  switch (verdict) {
    case Verdict::Pass:
      ++passed;
      break;
    case Verdict::Fail:
      ++failed;
      break;
    case Verdict::Crash:
      ++crashed;
      break;
    case Verdict::Timeout:
      ++timedOut;
      break;
    case Verdict::Skip:
      ++skipped;
      break;
  }
}

VerdictCounts countVerdicts(const std::vector<CheckRecord>& records) {
  VerdictCounts counts;
  for (const CheckRecord& record : records) counts.add(record.result.verdict);
  return counts;
}

CheckJsonWriter::CheckJsonWriter(std::ostream& out, std::string tool, std::uint64_t seed,
                                 std::uint64_t seeds)
    : out_(out), tool_(std::move(tool)), seed_(seed), seeds_(seeds) {
  // Leaves the "modules" array and the outer object open; end() or the interrupted ending closes
  // them. Each step flushes, so the stream has received all that such an ending must follow.
  out_ << "{\"tool\": " << jsonString(tool_) << ", \"schema_version\": " << CheckJsonSchemaVersion
       << ", \"seed\": " << seed_ << ", \"seeds\": " << seeds_ << ", \"modules\": [";
  out_.flush();
}

void CheckJsonWriter::beginModule(const std::string& module, std::int32_t number) {
  // The separator goes before an element, not after it, so the text written so far never ends in a
  // comma and can be closed at any moment.
  out_ << (firstModule_ ? "\n" : ",\n") << "{\"module\": " << jsonString(module)
       << ", \"module_number\": " << number << ", \"checks\": [";
  firstModule_ = false;
  firstCheck_ = true;
  inModule_ = true;
  // Counted at the start, so an interrupted summary includes the module still open.
  ++modules_;
  moduleCounts_ = VerdictCounts{};
  out_.flush();
}

void CheckJsonWriter::result(const CheckRecord& record) {
  const check::CheckResult& result = record.result;
  out_ << (firstCheck_ ? "\n  " : ",\n  ") << "{\"name\": " << jsonString(result.name)
       << ", \"result\": \"" << resultWord(result.verdict)
       << "\", \"reason\": " << jsonString(result.detail) << ", \"seed\": " << record.seed
       << ", \"time_s\": " << jsonNumber(record.seconds) << "}";
  firstCheck_ = false;
  moduleCounts_.add(result.verdict);
  totals_.add(result.verdict);
  out_.flush();
}

namespace {

// Closes the "checks" array and the module's object, for a normal and an interrupted end alike.
// "interrupted_check" appears only when a check was under way; that check is named there but not
// added to the counts.
std::string moduleEnding(const VerdictCounts& counts, const std::optional<RunningCheck>& running,
                         bool interrupted) {
  std::ostringstream text;
  text << "\n], \"summary\": {";
  writeCounts(text, counts);
  text << "}, \"interrupted\": " << (interrupted ? "true" : "false");
  if (running) {
    text << ", \"interrupted_check\": {\"name\": " << jsonString(running->name)
         << ", \"seed\": " << running->seed << "}";
  }
  text << "}";
  return text.str();
}

std::string wholeEnding(std::size_t modules, const VerdictCounts& totals, bool interrupted) {
  std::ostringstream text;
  text << "\n], \"summary\": {\"modules\": " << modules << ", ";
  writeCounts(text, totals);
  text << "}, \"interrupted\": " << (interrupted ? "true" : "false") << "}\n";
  return text.str();
}

}  // namespace

void CheckJsonWriter::endModule() {
  out_ << moduleEnding(moduleCounts_, std::nullopt, false);
  // From here on an interrupted ending must close only the outer array and object; closing the
  // module twice would break the JSON.
  inModule_ = false;
  out_.flush();
}

void CheckJsonWriter::end() {
  out_ << wholeEnding(modules_, totals_, false);
  out_.flush();
}

std::string_view CheckJsonWriter::interruptedEnding(const std::optional<RunningCheck>& running) {
  // Builds the text in a member, since the returned view needs storage that outlives the call.
  // Nothing is written to the stream and no count changes. Between modules `running` has no place
  // in the text and is ignored.
  ending_ = (inModule_ ? moduleEnding(moduleCounts_, running, true) : "") +
            wholeEnding(modules_, totals_, true);
  return ending_;
}

namespace {

// JUnit has no separate count for timeouts, so they join the crashes as errors: 1 failed, 1
// crashed and 2 timed out give failures="1" errors="3". These totals stand in the opening tag,
// which is why the cases are gathered before it is made.
std::string suiteHead(const std::string& module, const VerdictCounts& counts, double time) {
  return "  <testsuite name=\"" + xml(module) + "\" tests=\"" + std::to_string(counts.checks) +
         "\" failures=\"" + std::to_string(counts.failed) + "\" errors=\"" +
         std::to_string(counts.crashed + counts.timedOut) + "\" skipped=\"" +
         std::to_string(counts.skipped) + "\" time=\"" + seconds(time) + "\">\n";
}

std::string documentHead(const VerdictCounts& totals, double time) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"vxhost check\" tests=\"" +
         std::to_string(totals.checks) + "\" failures=\"" + std::to_string(totals.failed) +
         "\" errors=\"" + std::to_string(totals.crashed + totals.timedOut) + "\" skipped=\"" +
         std::to_string(totals.skipped) + "\" time=\"" + seconds(time) + "\">\n";
}

// Leaves the tag open: the caller adds "/>" for a case with no content or ">" before nested
// elements. The seed in the name tells apart runs of one check with different seeds.
std::string testCase(const std::string& name, std::uint64_t seed, double time) {
  return "    <testcase classname=\"vxhost.check\" name=\"" + xml(name) + " (seed " +
         std::to_string(seed) + ")\" time=\"" + seconds(time) + "\"";
}

constexpr const char* SuiteTail = "  </testsuite>\n";
constexpr const char* DocumentTail = "</testsuites>\n";

}  // namespace

void JunitWriter::beginModule(const std::string& module) {
  module_ = module;
  inModule_ = true;
  cases_.clear();
  moduleCounts_ = VerdictCounts{};
  moduleSeconds_ = 0.0;
}

void JunitWriter::result(const CheckRecord& record) {
  const check::CheckResult& result = record.result;
  moduleCounts_.add(result.verdict);
  totals_.add(result.verdict);
  moduleSeconds_ += record.seconds;
  totalSeconds_ += record.seconds;
  cases_ += testCase(result.name, record.seed, record.seconds);
  // A passed check becomes an empty element, so its output lines are not reported.
  if (result.verdict == Verdict::Pass) {
    cases_ += "/>\n";
    return;
  }
  cases_ += ">\n";
  const std::string message = xml(result.detail);
  switch (result.verdict) {
    case Verdict::Fail:
      cases_ += "      <failure message=\"" + message + "\"/>\n";
      break;
    case Verdict::Crash:
      cases_ += "      <error type=\"crash\" message=\"" + message + "\"/>\n";
      break;
    case Verdict::Timeout:
      cases_ += "      <error type=\"timeout\" message=\"" + message + "\"/>\n";
      break;
    case Verdict::Skip:
      cases_ += "      <skipped message=\"" + message + "\"/>\n";
      break;
    case Verdict::Pass:
      break;
  }
  if (!result.output.empty()) {
    cases_ += "      <system-out>";
    // The line break is added after escaping, so it stays a real one between the lines of output.
    for (const std::string& line : result.output) cases_ += xml(line) + "\n";
    cases_ += "</system-out>\n";
  }
  cases_ += "    </testcase>\n";
}

void JunitWriter::endModule(const std::string& suite) {
  // Replaces the name given to beginModule, which until now served only an interrupted document.
  module_ = suite;
  finished_ += suiteHead(module_, moduleCounts_, moduleSeconds_) + cases_ + SuiteTail;
  cases_.clear();
  inModule_ = false;
}

// Writes finished suites only, while the totals count every result received; the last module must
// therefore be ended first for the two to agree.
void JunitWriter::write(std::ostream& out) const {
  out << documentHead(totals_, totalSeconds_) << finished_ << DocumentTail;
}

std::vector<std::string_view> JunitWriter::interruptedDocument(
    const std::optional<RunningCheck>& running) {
  // Works on copies, so the running check is counted in this document alone and a later call or a
  // normal end starts from the true counts.
  VerdictCounts totals = totals_;
  VerdictCounts counts = moduleCounts_;
  tail_.clear();
  if (inModule_ && running) {
    // Counted as an error, as a CI system shows a test that never ended.
    ++totals.checks;
    ++totals.crashed;
    ++counts.checks;
    ++counts.crashed;
    // The running check's case opens the tail because it must follow the finished cases and
    // precede the suite's closing tag. Its time is given as 0.000.
    tail_ = testCase(running->name, running->seed, 0.0) +
            ">\n      <error type=\"interrupted\" message=\"the run was stopped while this check "
            "ran\"/>\n"
            "    </testcase>\n";
  }
  if (inModule_) tail_ += SuiteTail;
  tail_ += DocumentTail;
  head_ = documentHead(totals, totalSeconds_);
  suiteHead_ = inModule_ ? suiteHead(module_, counts, moduleSeconds_) : "";
  // The order is that of the document. The finished suites and cases are viewed in place rather
  // than copied, so a later result() or endModule() can invalidate the pieces too. Between modules
  // the suite head and the cases are empty.
  return {head_, finished_, suiteHead_, cases_, tail_};
}

}  // namespace vxhost::cli
