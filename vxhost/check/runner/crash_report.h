#pragma once
// What a check's process leaves behind when it crashes: where the fault happened (the instruction's
// address, the module file it lies in and its offset there, the data address a memory fault was
// reaching for) and which module call was running. The crash handler of the child writes it to a
// file by calls a signal handler may make; the parent reads it back and tells it under the
// verdict, in words and with the addr2line command that names the function and line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/check/audit/call_in_progress.h"
#include "vxhost/lib/boundary_call.h"

namespace vxhost::check {

// Called in a check's child: from now on a crash writes its report over the file at `path` before
// the process ends as it would have. Platform code (child_process_*.cpp).
void reportCrashesTo(const std::string& path) noexcept;

// The report as a crash handler writes it, formatted into a fixed buffer by no call that allocates
// or takes a lock: the fault, then the module call from callInProgress().
class CrashText {
 public:
  // `address` null when the fault has no data address; `access` and `module` empty when unknown.
  CrashText(std::uint64_t instruction, const std::uint64_t* address, const char* access,
            const char* module, std::uint64_t offset) noexcept;
  const char* data() const noexcept { return buffer_; }
  std::size_t size() const noexcept { return length_; }

 private:
  // A value (a path) has its line ends replaced.
  void add(const char* text, bool value = false) noexcept;
  void hex(std::uint64_t value) noexcept;
  void decimal(std::int64_t value) noexcept;
  char buffer_[6144];
  std::size_t length_ = 0;
};

struct CrashReport {
  std::uint64_t instruction = 0;         // where the fault happened
  std::optional<std::uint64_t> address;  // the data address of a memory fault
  std::string access;                    // Windows: "reading", "writing", "executing"; else empty
  std::string module;                    // the file the instruction lies in; empty if none
  std::uint64_t offset = 0;              // its offset in that file's image
  std::optional<CallInProgress> call;    // the module call running, if any
};

// The crash handler's file read back; nullopt when it holds no report.
std::optional<CrashReport> readCrashReport(const std::string& text);

// The lines that follow "ended by signal SIGSEGV (segmentation fault)":
//   "reading address 0x0"
//   "at 0x7f21c4a1b2c3, broken_module.sem+0x4b2c3 (addr2line -f -e /path/broken_module.sem
//   0x4b2c3)" "in the DSP process routine (offset 0, 4097 samples) at sample clock 0"
// A module file of the same name as `checkedModule` is named as that was given.
std::vector<std::string> describeCrash(const CrashReport& report, const std::string& checkedModule);

// The address addr2line takes for an offset in a module file: the offset itself for an ELF
// file, the image base its headers give plus the offset for a PE file.
std::uint64_t addr2lineAddress(const std::string& module, std::uint64_t offset);

}  // namespace vxhost::check
