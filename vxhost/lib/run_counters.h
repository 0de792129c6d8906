#pragma once
// How much a patch's run did, counted as it goes: a summary of any length of run in fixed room.

#include <cstdint>

namespace vxhost {

struct RunCounters {
  std::uint64_t blocks = 0;
  std::uint64_t processCalls = 0;        // calls of the process routine
  std::uint64_t skippedWhileAsleep = 0;  // sub-blocks not processed because of a sleep request
  std::uint64_t eventsDelivered = 0;
  std::uint64_t delayedCalls = 0;  // delivered events the module queued itself
  // Delayed calls dropped under SleepRule::HonourDroppingCalls.
  std::uint64_t droppedWhileAsleep = 0;
  std::uint64_t routineChanges = 0;  // host opcode 22
};

}  // namespace vxhost
