/*
 * Works out when a module's delayed call is delivered, with which time word and how often, for
 * each way a host may do it. timedDelivery first moves a time already past up to the present, then
 * shifts it by a block or rounds it to the block grid as the timing asks. The functions keep no
 * state, so equal arguments give equal deliveries.
 */
#include "vxhost/lib/call_timing.h"

#include <algorithm>
#include <array>

#include "vxhost/lib/sample_clock.h"

namespace vxhost {

namespace {

constexpr std::array timings{CallTiming::Exact, CallTiming::Duplicated, CallTiming::OneBlockLate,
                             CallTiming::TimeAtBlockStart, CallTiming::OneBlockLateTimeAtDelivery};

// The start of the block that holds `clock`, on the grid of blocks through `blockStart`.
std::int64_t blockHolding(std::int64_t clock, std::int64_t blockStart,
                          std::int32_t blockSize) noexcept {
  // At least 1, so that a block size of 0 cannot divide by zero.
  const std::int64_t size = std::max<std::int32_t>(blockSize, 1);
  std::int64_t offset = (clock - blockStart) % size;
  // The remainder takes the sign of the dividend: clock 90, block start 100 and size 64 give -10,
  // corrected to 54, and so the block at 36.
  if (offset < 0) offset += size;
  return clock - offset;
}

}  // namespace

std::span<const CallTiming> allCallTimings() noexcept { return timings; }

const char* callTimingName(CallTiming timing) noexcept {
  switch (timing) {
    case CallTiming::Exact:
      return "exact";
    case CallTiming::Duplicated:
      return "delivered twice";
    case CallTiming::OneBlockLate:
      return "one block late";
    case CallTiming::TimeAtBlockStart:
      return "time rounded down to the block's start";
    case CallTiming::OneBlockLateTimeAtDelivery:
      return "one block late, time at delivery";
  }
  return "unknown";
}

CallDelivery timedDelivery(CallTiming timing, std::int64_t requested, std::int32_t word,
                           std::int64_t now, std::int64_t blockStart,
                           std::int32_t blockSize) noexcept {
  const std::int64_t onTime = std::max(requested, now);
  const std::int64_t late = onTime + std::max<std::int32_t>(blockSize, 1);
  switch (timing) {
    case CallTiming::Exact:
      return {onTime, word, 1};
    case CallTiming::Duplicated:
      return {onTime, word, 2};
    case CallTiming::OneBlockLate:
      return {late, word, 1};
    case CallTiming::OneBlockLateTimeAtDelivery:
      return {late, clockWord(late), 1};
    case CallTiming::TimeAtBlockStart: {
      std::int64_t at = blockHolding(onTime, blockStart, blockSize);
      if (requested <= now) {
        at = now;
      } else if (at <= now) {
        // With now 110 in a block of 64 from 100, a call for 150 rounds down to 100, which is
        // past, so it goes to 164.
        at = blockHolding(now, blockStart, blockSize) + std::max<std::int32_t>(blockSize, 1);
      }
      return {at, clockWord(at), 1};
    }
  }
  return {onTime, word, 1};
}

}  // namespace vxhost
