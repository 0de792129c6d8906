#include "vxhost/cli/check_reports.h"

#include <cstdio>

#include "vxhost/output/json_text.h"

namespace vxhost::cli {

using check::Verdict;

namespace {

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

void writeCounts(std::ostream& out, const VerdictCounts& counts) {
  out << "\"checks\": " << counts.checks << ", \"passed\": " << counts.passed << ", \"failed\": " << counts.failed
      << ", \"crashed\": " << counts.crashed << ", \"timed_out\": " << counts.timedOut
      << ", \"skipped\": " << counts.skipped;
}

// Text as XML character data or an attribute's value: markup escaped, and the control
// characters XML 1.0 cannot hold shown as \xNN.
std::string xml(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\t': escaped += "&#9;"; break;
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

void VerdictCounts::add(Verdict verdict) {
  ++checks;
  switch (verdict) {
    case Verdict::Pass: ++passed; break;
    case Verdict::Fail: ++failed; break;
    case Verdict::Crash: ++crashed; break;
    case Verdict::Timeout: ++timedOut; break;
    case Verdict::Skip: ++skipped; break;
  }
}

VerdictCounts countVerdicts(const std::vector<CheckRecord>& records) {
  VerdictCounts counts;
  for (const CheckRecord& record : records) counts.add(record.result.verdict);
  return counts;
}

CheckJsonWriter::CheckJsonWriter(std::ostream& out, std::string tool, std::uint64_t seed, std::uint64_t seeds)
    : out_(out), tool_(std::move(tool)), seed_(seed), seeds_(seeds) {
  out_ << "{\"tool\": " << jsonString(tool_) << ", \"schema_version\": " << CheckJsonSchemaVersion
       << ", \"seed\": " << seed_ << ", \"seeds\": " << seeds_ << ", \"modules\": [";
  out_.flush();
}

void CheckJsonWriter::beginModule(const std::string& module, std::int32_t number) {
  out_ << (firstModule_ ? "\n" : ",\n") << "{\"module\": " << jsonString(module) << ", \"module_number\": " << number
       << ", \"checks\": [";
  firstModule_ = false;
  firstCheck_ = true;
  out_.flush();
}

void CheckJsonWriter::result(const CheckRecord& record) {
  const check::CheckResult& result = record.result;
  out_ << (firstCheck_ ? "\n  " : ",\n  ") << "{\"name\": " << jsonString(result.name) << ", \"result\": \""
       << resultWord(result.verdict) << "\", \"reason\": " << jsonString(result.detail) << ", \"seed\": " << record.seed
       << ", \"time_s\": " << jsonNumber(record.seconds) << "}";
  firstCheck_ = false;
  out_.flush();
}

void CheckJsonWriter::endModule(const VerdictCounts& counts) {
  out_ << "\n], \"summary\": {";
  writeCounts(out_, counts);
  out_ << "}}";
  out_.flush();
}

void CheckJsonWriter::end(const VerdictCounts& totals, std::size_t modules) {
  out_ << "\n], \"summary\": {\"modules\": " << modules << ", ";
  writeCounts(out_, totals);
  out_ << "}}\n";
  out_.flush();
}

void writeJunit(std::ostream& out, const std::vector<ModuleRecords>& modules) {
  VerdictCounts totals;
  double totalSeconds = 0.0;
  for (const ModuleRecords& module : modules) {
    for (const CheckRecord& record : module.records) {
      totals.add(record.result.verdict);
      totalSeconds += record.seconds;
    }
  }
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"vxhost check\" tests=\"" << totals.checks << "\" failures=\"" << totals.failed
      << "\" errors=\"" << totals.crashed + totals.timedOut << "\" skipped=\"" << totals.skipped << "\" time=\""
      << seconds(totalSeconds) << "\">\n";
  for (const ModuleRecords& module : modules) {
    const VerdictCounts counts = countVerdicts(module.records);
    double moduleSeconds = 0.0;
    for (const CheckRecord& record : module.records) moduleSeconds += record.seconds;
    const std::string suite = module.module + (module.numbered ? " (module " + std::to_string(module.number) + ")" : "");
    out << "  <testsuite name=\"" << xml(suite) << "\" tests=\"" << counts.checks << "\" failures=\""
        << counts.failed << "\" errors=\"" << counts.crashed + counts.timedOut << "\" skipped=\"" << counts.skipped
        << "\" time=\"" << seconds(moduleSeconds) << "\">\n";
    for (const CheckRecord& record : module.records) {
      const check::CheckResult& result = record.result;
      out << "    <testcase classname=\"vxhost.check\" name=\"" << xml(result.name) << " (seed " << record.seed
          << ")\" time=\"" << seconds(record.seconds) << "\"";
      if (result.verdict == Verdict::Pass) {
        out << "/>\n";
        continue;
      }
      out << ">\n";
      const std::string message = xml(result.detail);
      switch (result.verdict) {
        case Verdict::Fail: out << "      <failure message=\"" << message << "\"/>\n"; break;
        case Verdict::Crash: out << "      <error type=\"crash\" message=\"" << message << "\"/>\n"; break;
        case Verdict::Timeout: out << "      <error type=\"timeout\" message=\"" << message << "\"/>\n"; break;
        case Verdict::Skip: out << "      <skipped message=\"" << message << "\"/>\n"; break;
        case Verdict::Pass: break;
      }
      if (!result.output.empty()) {
        out << "      <system-out>";
        for (const std::string& line : result.output) out << xml(line) << "\n";
        out << "</system-out>\n";
      }
      out << "    </testcase>\n";
    }
    out << "  </testsuite>\n";
  }
  out << "</testsuites>\n";
}

}  // namespace vxhost::cli
