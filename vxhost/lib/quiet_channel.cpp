/*
 * Answers a DSP instance's host calls from plain fields. A call enters through the static
 * callback, which finds the channel by the descriptor's hostReserved word and passes the call to
 * serve; queued events wait in pending until the caller takes or drops them.
 */
#include "vxhost/lib/quiet_channel.h"

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_opcodes.h"

namespace vxhost {

namespace {

using vorlanx::DspHostOpcode;
using vorlanx::HostResult;

extern "C" HostResult VORLANX_CALL quietCallback(void* descriptor, std::int32_t opcode,
                                                 std::int32_t index, std::int32_t value,
                                                 void* pointer, float option) noexcept {
  if (descriptor == nullptr) return 0;
  // The cast holds only if the word was set from a QuietChannel pointer, the pairing address()
  // hands out.
  auto* channel = static_cast<QuietChannel*>(
      static_cast<const vorlanx::DspDescriptor*>(descriptor)->hostReserved);
  if (channel == nullptr) return 0;
  return channel->serve(opcode, index, value, pointer, option);
}

}  // namespace

HostResult QuietChannel::serve(std::int32_t opcode, std::int32_t, std::int32_t, void* pointer,
                               float) noexcept {
  switch (opcode) {
    case DspHostOpcode::SetPinState:
      if (counting) ++reports;
      return 0;
    case DspHostOpcode::SampleClock:
      return clock;
    case DspHostOpcode::PinBuffer:
      return reinterpret_cast<HostResult>(buffer);
    case DspHostOpcode::BufferStartClock:
      return bufferStart;
    case DspHostOpcode::Sleep:
      if (counting) ++sleeps;
      return 0;
    case DspHostOpcode::PinCount:
      return pinCount;
    case DspHostOpcode::QueueEvent:
      if (pointer == nullptr) return 0;
      if (pendingCount == Capacity) {
        overflowed = true;
        return 0;
      }
      // The event is copied, so the module's pointer need not outlast the call. queuedCount grows
      // even while counting is off.
      pending[pendingCount++] = *static_cast<const vorlanx::HostEvent*>(pointer);
      ++queuedCount;
      return 1;
    case DspHostOpcode::ProcessChanged:
      if (counting) ++switches;
      return 0;
    default:
      return 0;
  }
}

// position must be below pendingCount. Taking 0 from A, B, C leaves C, B, so a loop over the
// events must look at the same position again, and queue order is lost.
vorlanx::HostEvent QuietChannel::take(std::size_t position) noexcept {
  const vorlanx::HostEvent taken = pending[position];
  pending[position] = pending[--pendingCount];
  return taken;
}

vorlanx::HostCallback QuietChannel::callback() noexcept { return &quietCallback; }

}  // namespace vxhost
