#pragma once
// Which module call was running, kept where the process that plays a run leaves it when it ends:
// in a small file both processes see (the player maps it, the parent reads it once the player is
// gone). A module that ends the process (exit, _exit, a crash) leaves the record naming its call.

#include <cstdint>
#include <string>

#include "vxhost/lib/boundary_call.h"

namespace vxhost::cli {

struct ModuleCallRecord {
  enum Phase : std::int32_t { NotStarted, Loading, MakingInstances, Running, Closing, Finished };
  std::int32_t phase = NotStarted;
  std::int32_t depth = 0;  // module calls running, one inside another
  // The outermost of them.
  std::int32_t kind = 0;  // CallKind
  std::int32_t side = 0;  // Side
  std::int32_t opcode = 0;
  std::int32_t eventType = 0;
  std::int32_t count = 0;  // samples of a process call
  std::int64_t clock = 0;
};

// Keeps the record up to date as the module is called, and passes every call on to the next
// observer (a trace), if any.
class ModuleCallWatch final : public CallObserver {
 public:
  // The record is written through volatile access, so that every write is made before the module
  // is called, and so seen by the parent however the process ends.
  ModuleCallWatch(volatile ModuleCallRecord& record, CallObserver* next) noexcept
      : record_(record), next_(next) {}
  void callBegan(const BoundaryCall& call) noexcept override;
  void callEnded(const BoundaryCall& call) noexcept override;

 private:
  volatile ModuleCallRecord& record_;
  CallObserver* next_;
};

// "while it was loaded (getModuleProperties)", "in the DSP instance's process routine (a block of
// 512 samples at sample clock 22016)".
std::string describeModuleCall(const ModuleCallRecord& record);

}  // namespace vxhost::cli
