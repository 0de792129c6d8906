/*
 * Dispatches on the opcode: queries return fields of one static state, a posted event goes to its
 * own instance's slot, and unlisted opcodes get 0.
 */
#include "quiet_host.h"

#include "dsp/dsp_descriptor.h"
#include "host/host_opcodes.h"

namespace vorlanx::bench {

QuietHostState& quietHost() noexcept {
  static QuietHostState state;
  return state;
}

HostResult quietHostCallback(void* descriptor, std::int32_t opcode, std::int32_t, std::int32_t,
                             void* pointer, float) noexcept {
  QuietHostState& state = quietHost();
  switch (opcode) {
    case DspHostOpcode::SampleClock:
      return state.clock;
    case DspHostOpcode::BufferStartClock:
      return state.bufferStart;
    case DspHostOpcode::PinCount:
      return state.pinCount;
    case DspHostOpcode::QueueEvent: {
      auto* slot =
          static_cast<InstanceSlot*>(static_cast<const DspDescriptor*>(descriptor)->hostReserved);
      // Without a slot the event is dropped and the answer is 0, not 1.
      if (slot == nullptr) return 0;
      // Each post overwrites the last: after two, queuedCount has grown by 2 but only the second
      // event remains.
      slot->queued = *static_cast<const HostEvent*>(pointer);
      ++slot->queuedCount;
      return 1;
    }
    case DspHostOpcode::Sleep:
      if (state.countSleeps) ++state.sleepRequests;
      return 0;
    default:
      return 0;
  }
}

}  // namespace vorlanx::bench
