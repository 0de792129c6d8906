#pragma once
// What `vxhost check` writes for machines: JSON (--json FILE), written check by check as the
// results come, and JUnit XML (--junit FILE), which CI systems show as test results, written
// once the checks have ended. Both carry every module checked and counts of the verdicts.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vxhost/check/check_runner.h"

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

class CheckJsonWriter {
 public:
  CheckJsonWriter(std::ostream& out, std::string tool, std::uint64_t seed, std::uint64_t seeds);
  void beginModule(const std::string& module, std::int32_t number);
  void result(const CheckRecord& record);
  void endModule(const VerdictCounts& counts);
  void end(const VerdictCounts& totals, std::size_t modules);

 private:
  std::ostream& out_;
  std::string tool_;
  std::uint64_t seed_;
  std::uint64_t seeds_;
  bool firstModule_ = true;
  bool firstCheck_ = true;
};

void writeJunit(std::ostream& out, const std::vector<ModuleRecords>& modules);

}  // namespace vxhost::cli
