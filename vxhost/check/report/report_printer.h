#pragma once
// What `vxhost check` prints: a header naming the module and the seed, one line per check as it
// ends, and a summary. The same seed gives the same lines, so two reports can be compared.
//
//   vxhost check /work/build/vorlanx.sem
//   seed 42 (--seed 42 repeats this run); 18 checks, each in a process of its own, stopped if it
//   runs longer than 20 s, with 1024 MiB of memory
//
//     pass     load               getModuleProperties and makeModule exported by name; ...
//     FAIL     pin-table          index 9, the first past the table, answered 0 but wrote byte 12
//     ... CRASH    block-sizes        ended by signal SIGSEGV (segmentation fault)
//                                 writing address 0x0
//                                 at 0x7f3c2a1b4e1c, module.sem+0x4e1c (addr2line -f -e ...)
//                                 during the DSP process routine (4097 samples) at sample clock 0
//                                 | (what the check's process printed)
//
//   15 checks: 13 passed, 1 failed, 1 crashed

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "vxhost/check/checks/check.h"
#include "vxhost/check/runner/check_runner.h"

namespace vxhost::check {

class ReportPrinter {
 public:
  ReportPrinter(std::ostream& out, std::span<const CheckInfo> checks);

  // `how` says where the checks run: "18 checks, each in a process of its own, stopped if it runs
  // longer than 20 s".
  void header(const std::string& modulePath, std::uint64_t seed, const std::string& how);
  void result(const CheckResult& result);
  // Returns the exit status: 0 when every check passed, 1 otherwise. Where one did not, says how
  // to repeat the first such one: `tool` (the tool as it was started) with the arguments, each
  // quoted as the shell needs it.
  // `moduleNumber` is named in the repeat line for a file that holds several modules.
  int summary(const std::vector<CheckResult>& results, const std::string& modulePath,
              std::optional<std::int32_t> moduleNumber, std::uint64_t seed,
              const std::string& tool);

  // `vxhost check --list`.
  static void list(std::ostream& out, std::span<const CheckInfo> checks);

 private:
  std::ostream& out_;
  std::size_t nameWidth_ = 0;
};

const char* verdictWord(Verdict verdict);

}  // namespace vxhost::check
