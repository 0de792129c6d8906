#pragma once
// One call across the boundary between the host and a module instance, in either direction, as
// an observer sees it. Observers are how a trace or a validator watches a run.

#include <cstdint>

#include "vorlanx/abi.h"
#include "vorlanx/host_event.h"

namespace vxhost {

enum class Side { Dsp, Gui };

enum class CallKind {
  Dispatch,  // host to module: the descriptor's dispatcher entry
  Event,     // host to module: the DSP event entry
  Process,   // host to module: the DSP descriptor's current process routine
  HostCall,  // module to host: the host callback
};

struct BoundaryCall {
  CallKind kind = CallKind::Dispatch;
  Side side = Side::Dsp;
  const void* descriptor = nullptr;  // the instance's descriptor
  std::int64_t clock = 0;            // the host's sample clock at the call
  std::int32_t opcode = 0;           // Dispatch, HostCall
  std::int32_t index = 0;
  std::int32_t value = 0;
  void* pointer = nullptr;
  float option = 0.0f;
  const vorlanx::HostEvent* event = nullptr;  // Event, and HostCall opcode 19 (the module's event)
  const void* routine = nullptr;              // Process: the routine called
  std::int32_t offset = 0;                    // Process
  std::int32_t count = 0;                     // Process
  vorlanx::HostResult result = 0;             // Dispatch and HostCall, valid in callEnded

  // A dispatcher call or a host call: the numbered calls of either side.
  static BoundaryCall numbered(CallKind kind, Side side, const void* descriptor, std::int64_t clock,
                               std::int32_t opcode, std::int32_t index, std::int32_t value,
                               void* pointer, float option) noexcept {
    BoundaryCall call;
    call.kind = kind;
    call.side = side;
    call.descriptor = descriptor;
    call.clock = clock;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.pointer = pointer;
    call.option = option;
    return call;
  }
};

// Told about every call of the instances it watches, on the thread that makes the call. A module
// call begins, may contain host calls (and those nested module calls), and ends; a host call
// begins and ends with nothing inside. Must not throw.
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void callBegan(const BoundaryCall&) noexcept {}
  virtual void callEnded(const BoundaryCall&) noexcept {}
};

}  // namespace vxhost
