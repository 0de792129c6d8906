#pragma once
// An observer that keeps every boundary call of the instances it watches, for a test to look at
// after the run. What a call points to lives only as long as the call, so the log keeps
// copies taken during it: the event of an event delivery or of a queued event (DSP host opcode
// 19), and the routine word a DSP descriptor held while its host handled a routine change (DSP
// host opcode 22). Used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vorlanx/host_event.h"
#include "vxhost/lib/boundary_call.h"

namespace vorlanx::test {

using vxhost::BoundaryCall;
using vxhost::CallKind;
using vxhost::Side;

struct LoggedCall {
  // As the observer saw it, with its result once it ended. Its event pointer is cleared: the
  // event it named is gone after the call; `event` holds the copy.
  BoundaryCall call;
  std::optional<vorlanx::HostEvent> event;
  // DSP host opcode 22: the descriptor's currentProcess word during the call.
  std::optional<const void*> routineSeen;
  bool ended = false;

  bool isHostCall() const noexcept { return call.kind == CallKind::HostCall; }
  std::intptr_t pointerAsNumber() const noexcept {
    return reinterpret_cast<std::intptr_t>(call.pointer);
  }
};

class CallLog final : public vxhost::CallObserver {
 public:
  // Room for this many calls is made at once, so that a short run logs without allocating.
  explicit CallLog(std::size_t reserved = 256);

  void callBegan(const BoundaryCall& call) noexcept override;
  void callEnded(const BoundaryCall& call) noexcept override;

  // Every call in the order the calls began (a module call before the host calls inside it).
  const std::vector<LoggedCall>& calls() const noexcept { return calls_; }
  // The module's calls to the host alone, in order; and those with one opcode.
  std::vector<LoggedCall> hostCalls() const;
  std::vector<LoggedCall> hostCallsOf(std::int32_t opcode) const;
  std::size_t hostCallCount(std::int32_t opcode) const noexcept;
  std::vector<std::int32_t> hostOpcodes() const;

  // Forgets the calls kept so far; calls still under way are not ended in the log.
  void clear() noexcept;
  // Calls that could not be kept because memory ran out.
  std::size_t dropped() const noexcept { return dropped_; }

 private:
  std::vector<LoggedCall> calls_;
  std::vector<std::size_t> open_;  // positions of the calls that began and have not ended
  std::size_t dropped_ = 0;
};

}  // namespace vorlanx::test
