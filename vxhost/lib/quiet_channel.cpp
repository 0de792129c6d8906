#include "vxhost/lib/quiet_channel.h"

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_opcodes.h"

namespace vxhost {

namespace {

using vorlanx::DspHostOpcode;
using vorlanx::HostResult;

extern "C" HostResult VORLANX_CALL quietCallback(void* descriptor, std::int32_t opcode,
                                                 std::int32_t, std::int32_t, void* pointer,
                                                 float) noexcept {
  if (descriptor == nullptr) return 0;
  auto* channel =
      static_cast<QuietChannel*>(static_cast<const vorlanx::DspDescriptor*>(descriptor)->hostReserved);
  if (channel == nullptr) return 0;
  switch (opcode) {
    case DspHostOpcode::SetPinState:
      if (channel->counting) ++channel->reports;
      return 0;
    case DspHostOpcode::SampleClock:
      return channel->clock;
    case DspHostOpcode::PinBuffer:
      return reinterpret_cast<HostResult>(channel->buffer);
    case DspHostOpcode::BufferStartClock:
      return channel->bufferStart;
    case DspHostOpcode::Sleep:
      if (channel->counting) ++channel->sleeps;
      return 0;
    case DspHostOpcode::PinCount:
      return channel->pinCount;
    case DspHostOpcode::QueueEvent:
      if (pointer == nullptr) return 0;
      if (channel->pendingCount == QuietChannel::Capacity) {
        channel->overflowed = true;
        return 0;
      }
      channel->pending[channel->pendingCount++] = *static_cast<const vorlanx::HostEvent*>(pointer);
      ++channel->queuedCount;
      return 1;
    case DspHostOpcode::ProcessChanged:
      if (channel->counting) ++channel->switches;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

vorlanx::HostEvent QuietChannel::take(std::size_t position) noexcept {
  const vorlanx::HostEvent taken = pending[position];
  pending[position] = pending[--pendingCount];
  return taken;
}

vorlanx::HostCallback QuietChannel::callback() noexcept { return &quietCallback; }

}  // namespace vxhost
