#pragma once
// The least a host can do and still serve what a DSP instance asks: fixed answers, a fixed ring
// of the events the instance queues, and counters that are kept only when asked for. No lock, no
// lookup, no allocation: the callback finds the channel through the descriptor's hostReserved
// word, which the module stores and never reads. For benchmarks, which must measure the module
// and not the host, and for tests that count the allocations of a whole program.
//
// An instance reaches it when made with makeModule(n, Dsp, QuietChannel::callback(), &channel),
// which DspInstance does when given the channel. The callback calls the channel's own serve, which
// the final class lets the compiler call directly. DSP channel only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "vorlanx/host_callback.h"
#include "vorlanx/host_event.h"
#include "vxhost/lib/dsp_channel.h"

namespace vxhost {

struct QuietChannel final : DspChannel {
  static constexpr std::size_t Capacity = 32;

  std::int32_t clock = 0;  // answer to SampleClock
  std::int32_t bufferStart =
      0;                      // answer to BufferStartClock: the clock of the buffer's first sample
  std::int32_t pinCount = 0;  // answer to PinCount
  float* buffer = nullptr;    // answer to PinBuffer, for every pin

  // Events the instance queued and the caller has not taken, in the order queued. A post while
  // Capacity of them wait is refused (answered 0) and marks the channel overflowed.
  std::array<vorlanx::HostEvent, Capacity> pending{};
  std::size_t pendingCount = 0;
  std::int64_t queuedCount = 0;  // every accepted post, taken or not
  bool overflowed = false;

  // Counted only while counting is on: a counter bumped by every call would chain the calls
  // through memory and charge the host's bookkeeping to a benchmark's module.
  bool counting = false;
  std::int64_t reports = 0;   // SetPinState
  std::int64_t sleeps = 0;    // Sleep
  std::int64_t switches = 0;  // ProcessChanged

  // The event queued last; meaningful while one is pending.
  const vorlanx::HostEvent& latestQueued() const noexcept { return pending[pendingCount - 1]; }
  // Removes the pending event at position; the last pending one takes its place.
  vorlanx::HostEvent take(std::size_t position) noexcept;
  void dropPending() noexcept { pendingCount = 0; }

  static vorlanx::HostCallback callback() noexcept;

  ChannelAddress address() noexcept override { return {callback(), this}; }
  // The instance finds the channel through its descriptor, which the channel need not know.
  void attach(vorlanx::DspDescriptor*) override {}
  void detach() noexcept override {}
  void pinsRead(const PinLayout& layout) noexcept override { pinCount = layout.dspPinCount(); }
  vorlanx::HostResult serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                            void* pointer, float option) noexcept override;
};

}  // namespace vxhost
