#pragma once
// The module call running in this process, the innermost one, kept where a crash handler can read
// it: the audit tells it at every module call, and a check's crash report names it.

#include <cstdint>

#include "vxhost/lib/boundary_call.h"

namespace vxhost::check {

// Told by the boundary audit at every module call; null once none runs.
void noteCallInProgress(const BoundaryCall* call) noexcept;

// The call as kept: plain numbers that a crash handler can write.
struct CallInProgress {
  std::int32_t running = 0;  // 1 while a module call runs
  std::int32_t kind = 0;     // CallKind
  std::int32_t side = 0;     // Side
  std::int32_t opcode = 0;
  std::int32_t eventType = 0;
  std::int32_t count = 0;
  std::int64_t clock = 0;
};
CallInProgress callInProgress() noexcept;

}  // namespace vxhost::check
