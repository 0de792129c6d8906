#include "quiet_host.h"

#include "host/host_opcodes.h"

namespace vorlanx::bench {

QuietHostState& quietHost() noexcept {
  static QuietHostState state;
  return state;
}

HostResult quietHostCallback(void*, std::int32_t opcode, std::int32_t, std::int32_t,
                             void* pointer, float) noexcept {
  QuietHostState& state = quietHost();
  switch (opcode) {
    case DspHostOpcode::SampleClock:
      return state.clock;
    case DspHostOpcode::BufferStartClock:
      return state.bufferStart;
    case DspHostOpcode::PinCount:
      return state.pinCount;
    case DspHostOpcode::QueueEvent:
      state.queued = *static_cast<const HostEvent*>(pointer);
      ++state.queuedCount;
      return 1;
    case DspHostOpcode::Sleep:
      if (state.countSleeps) ++state.sleepRequests;
      return 0;
    default:
      return 0;
  }
}

}  // namespace vorlanx::bench
