#pragma once
// The cheapest host callback that still serves what the sampler asks for, so that a benchmark
// measures the module and not the host. It answers the clock and pin questions from one shared
// state and copies each posted event into its instance's slot, the least a host must do with a
// post.

#include <cstdint>

#include "dsp/host_event.h"
#include "host/abi.h"

namespace vorlanx::bench {

// What the host keeps for one instance. Its address is the instance's hostReserved word, which
// the module stores and never reads: the host finds its own record in O(1) from the descriptor.
struct InstanceSlot {
  HostEvent queued{};  // copy of the last event posted with opcode 19
  std::int64_t queuedCount = 0;
};

struct QuietHostState {
  std::int32_t clock = 0;        // opcode 3
  std::int32_t bufferStart = 0;  // opcode 8: clock of the first sample of the current buffer
  std::int32_t pinCount = 8;     // opcode 14
  // Counted only while a benchmark checks what it is about to time: a counter bumped by every
  // call would chain the calls through memory and charge the host's bookkeeping to the module.
  bool countSleeps = false;
  std::int64_t sleepRequests = 0;
};

// One state for every instance: a benchmark drives its instances one call at a time.
QuietHostState& quietHost() noexcept;

HostResult quietHostCallback(void* descriptor, std::int32_t opcode, std::int32_t index,
                             std::int32_t value, void* pointer, float option) noexcept;

}  // namespace vorlanx::bench
