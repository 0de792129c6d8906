#pragma once
// The one recorder of the tests: an observer that keeps every boundary call of the instances it
// watches, for a test to look at after the run. What a call points to lives only as long as the
// call, so the log keeps copies taken during it: the event of an event delivery or of a queued
// event (DSP host opcode 19), and the routine word a DSP descriptor held while its host handled a
// routine change (DSP host opcode 22). Used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_event.h"
#include "vxhost/lib/boundary_call.h"

namespace vorlanx::test {

using vxhost::BoundaryCall;
using vxhost::CallKind;
using vxhost::Side;

struct LoggedCall {
  // As the observer saw it, with its result once it ended.
  CallKind kind = CallKind::Dispatch;
  Side side = Side::Dsp;
  const void* descriptor = nullptr;
  std::int64_t clock = 0;
  std::int32_t opcode = 0;
  std::int32_t index = 0;
  std::int32_t value = 0;
  void* pointer = nullptr;
  float option = 0.0f;
  const void* routine = nullptr;  // Process: the routine called
  std::int32_t offset = 0;
  std::int32_t count = 0;
  vorlanx::HostResult result = 0;
  // The event the call named, copied while it lasted.
  std::optional<vorlanx::HostEvent> event;
  // DSP host opcode 22: the descriptor's currentProcess word during the call.
  std::optional<ProcessRoutine> routineSeen;
  bool ended = false;
  // Its place in the log; the calls made during it (host calls inside a module call) follow it,
  // up to the place `end`, set when it ends.
  std::size_t position = 0;
  std::size_t end = 0;

  bool isHostCall() const noexcept { return kind == CallKind::HostCall; }
  std::intptr_t pointerAsNumber() const noexcept {
    return reinterpret_cast<std::intptr_t>(pointer);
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
  // The module's calls to the host alone, in order, of either side or of one; and those with one
  // opcode.
  std::vector<LoggedCall> hostCalls(std::optional<Side> side = std::nullopt) const;
  std::vector<LoggedCall> hostCallsOf(std::int32_t opcode,
                                      std::optional<Side> side = std::nullopt) const;
  std::size_t hostCallCount(std::int32_t opcode) const noexcept;
  std::vector<std::int32_t> hostOpcodes() const;
  // The calls of one kind the host made to one side: its process calls, or its event deliveries.
  std::vector<LoggedCall> callsOf(CallKind kind, Side side = Side::Dsp) const;
  // The event deliveries to the DSP side of events of one type.
  std::vector<LoggedCall> deliveriesOf(std::int32_t eventType) const;
  // The calls made during a call of this log, in order.
  std::vector<LoggedCall> during(const LoggedCall& outer) const;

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
