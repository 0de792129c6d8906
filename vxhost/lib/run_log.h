#pragma once
// What happened during a patch's run, for summaries, timelines, plots and tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vxhost/lib/dsp_instance.h"

namespace vxhost {

// A state event the host delivered for one of its own changes (an input or a property).
struct HostStateChange {
  std::int64_t clock = 0;
  std::int32_t row = 0;
  std::int32_t dspIndex = 0;
  std::int32_t state = 0;
  bool wokeInstance = false;  // the instance was asleep until this event
  bool carriesValue = false;  // a property change: the value written just before the event
  PinValue value;
  std::string text;           // the text of a change of a pin that carries text
};

// The samples of every AudioStream output as the module wrote them, frame by frame from clock
// `start`: one sample per output in `rows` order.
struct OutputSamples {
  std::vector<std::int32_t> rows;
  std::int64_t start = 0;
  std::vector<float> samples;
  std::int64_t frames() const noexcept {
    return rows.empty() ? 0 : static_cast<std::int64_t>(samples.size() / rows.size());
  }
};

struct RunLog {
  std::vector<std::pair<std::int32_t, PinValue>> startProperties;  // row and value at the start
  std::vector<PinReport> reports;              // every report (host opcode 0), in order
  std::vector<HostStateChange> stateChanges;   // every state event of the host
  // Clocks from which host opcode 10 holds: the end of the processed range for a request from a
  // process routine, the event's clock for one from an event.
  std::vector<std::int64_t> sleepRequests;
  // Per sleep request, how many state events stateChanges held when it came: a request that a
  // later state event at its own clock woke from lasted no time.
  std::vector<std::size_t> sleepRequestStateChanges;
  OutputSamples outputs;                       // kept only when the patch is asked to
  std::uint64_t blocks = 0;
  std::uint64_t processCalls = 0;              // calls of the process routine
  std::uint64_t skippedWhileAsleep = 0;        // sub-blocks not processed because of a sleep request
  std::uint64_t eventsDelivered = 0;
  std::uint64_t delayedCalls = 0;              // delivered events the module queued itself
  std::uint64_t droppedWhileAsleep = 0;        // delayed calls dropped under SleepRule::HonourDroppingCalls
  std::uint64_t routineChanges = 0;            // host opcode 22
};

}  // namespace vxhost
