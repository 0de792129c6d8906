#pragma once
// What `vxhost check` writes for machines: JSON (--json FILE), written check by check as the
// results come, and JUnit XML (--junit FILE), which CI systems show as test results, written
// once the checks have ended. Both carry every module checked and counts of the verdicts. Each
// also has, at any moment, the text that would end it validly were the run stopped then, marked
// as interrupted: what the interrupt handlers write (vxhost/check/runner/interrupt_cleanup.h).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vxhost/check/runner/check_runner.h"

namespace vxhost::cli {

// The version of the JSON's layout, raised whenever a field changes its meaning or goes.
constexpr int CheckJsonSchemaVersion = 2;

struct CheckRecord {
  check::CheckResult result;
  std::uint64_t seed = 0;
  double seconds = 0.0;
};

struct ModuleRecords {
  std::string module;
  std::int32_t number = 0;  // the module's number in the file
  bool numbered = false;    // the file holds several modules, or one was chosen with --module
  std::vector<CheckRecord> records;
};

// Counts of the verdicts.
struct VerdictCounts {
  std::size_t checks = 0, passed = 0, failed = 0, crashed = 0, timedOut = 0, skipped = 0;
  void add(check::Verdict verdict);
  bool allPassed() const noexcept { return failed == 0 && crashed == 0 && timedOut == 0; }
};
VerdictCounts countVerdicts(const std::vector<CheckRecord>& records);

// The check under way when a run is stopped.
struct RunningCheck {
  std::string name;
  std::uint64_t seed = 0;
};

class CheckJsonWriter {
 public:
  CheckJsonWriter(std::ostream& out, std::string tool, std::uint64_t seed, std::uint64_t seeds);
  void beginModule(const std::string& module, std::int32_t number);
  void result(const CheckRecord& record);
  void endModule();
  void end();
  // What ends the JSON written so far were the run stopped now, with `running` under way: the
  // open module and the whole with their counts and "interrupted": true. Valid until the next call.
  std::string_view interruptedEnding(const std::optional<RunningCheck>& running);

 private:
  std::ostream& out_;
  std::string tool_;
  std::uint64_t seed_;
  std::uint64_t seeds_;
  bool inModule_ = false;
  bool firstModule_ = true;
  bool firstCheck_ = true;
  std::size_t modules_ = 0;
  VerdictCounts moduleCounts_;
  VerdictCounts totals_;
  std::string ending_;
};

// The JUnit document, built as the results come and written whole at the end.
class JunitWriter {
 public:
  void beginModule(const std::string& module);
  void result(const CheckRecord& record);
  // The suite is named `suite` (the module, and its number where the file holds several).
  void endModule(const std::string& suite);
  void write(std::ostream& out) const;
  // The document were the run stopped now: what it holds, and `running` as a test case with an
  // error of type "interrupted". In pieces, valid until the next call.
  std::vector<std::string_view> interruptedDocument(const std::optional<RunningCheck>& running);

 private:
  std::string module_;
  bool inModule_ = false;
  std::string finished_;  // the test suites of the modules done
  std::string cases_;     // the test cases of the open module's
  VerdictCounts moduleCounts_, totals_;
  double moduleSeconds_ = 0.0, totalSeconds_ = 0.0;
  std::string head_, suiteHead_, tail_;  // of the interrupted document
};

}  // namespace vxhost::cli
