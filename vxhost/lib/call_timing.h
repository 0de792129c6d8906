#pragma once
// When a host delivers the delayed calls a module queues for itself (events of type 21, host
// opcode 19), and with which time word. The ABI leaves both to the host: hosts written apart from
// ours deliver a call at the start of the block that holds its time, some samples late, with the
// time word set to the block's start or to the clock of delivery, or twice. Our host plays each of
// these on request, so that a module can be held to all of them.

#include <cstdint>
#include <span>

namespace vxhost {

enum class CallTiming {
  Exact,                       // at its time, time word as queued
  Duplicated,                  // at its time, delivered twice
  OneBlockLate,                // one block after its time, time word as queued
  TimeAtBlockStart,            // at the start of the block that holds its time, time word set to it
  OneBlockLateTimeAtDelivery,  // one block after its time, time word set to the clock of delivery
};

std::span<const CallTiming> allCallTimings() noexcept;
const char* callTimingName(CallTiming timing) noexcept;

// Where one delayed call is delivered: at host clock `due`, with `timeWord` in its time word,
// `copies` times.
struct CallDelivery {
  std::int64_t due = 0;
  std::int32_t timeWord = 0;
  int copies = 1;
};

// The delivery of a call queued for `requested` (absolute) with time word `word`, queued at host
// clock `now` during the block that starts at `blockStart` and holds `blockSize` samples. A call
// is never due before `now`. A call whose time lies ahead but whose block has begun by `now` is
// delivered at the next block's start: this host gathers a block's calls when the block begins.
CallDelivery timedDelivery(CallTiming timing, std::int64_t requested, std::int32_t word,
                           std::int64_t now, std::int64_t blockStart,
                           std::int32_t blockSize) noexcept;

}  // namespace vxhost
