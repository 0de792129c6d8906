/*
 * Turns a patch that has run into a RunRecord, then answers questions about that record by clock.
 * The gathering pass goes through the GUI writes, the state changes and the sleep requests once,
 * reducing them to truth changes, property changes and spans of sleep. The two lookups read only
 * those reduced lists, so they work after gathering and rely on the lists being in clock order.
 */
#include "vxhost/output/run_record.h"

#include <algorithm>

namespace vxhost {

RunRecord gatherRunRecord(const Patch& patch, const Signal& signal, std::int64_t samples,
                          std::string signalText) {
  RunRecord record;
  record.modulePath = patch.dsp().module()->path();
  record.moduleName = patch.dsp().module()->identity().name;
  record.signalText = std::move(signalText);
  record.sampleRate = patch.settings().sampleRate;
  record.blockSize = patch.settings().blockSize;
  record.samples = samples;
  record.layout = &patch.pins();
  record.signal = &signal;
  record.log = &patch.log();
  record.linkRow = patch.link().ends().dspRow;
  if (const PinInfo* pin = patch.pins().findByName("Bool")) record.boolRow = pin->row;
  if (const PinInfo* pin = patch.pins().findByName("Threshold (TH)")) record.thresholdRow = pin->row;

  for (const GuiWrite& write : patch.gui().writes()) {
    if (write.row != record.boolRow || !write.knownRow) continue;
    ++record.boolWrites;
    const auto value = static_cast<std::int32_t>(write.bits);
    // Compares truth, not bits: the writes 0, 1, 2, 0 leave the changes 0, 1, 0, while boolWrites
    // counts all four.
    if (record.boolChanges.empty() || (record.boolChanges.back().value != 0) != (value != 0)) {
      record.boolChanges.push_back(BoolChange{write.clock, value});
    }
  }

  record.initialProperties = patch.log().startProperties;
  for (const HostStateChange& change : patch.log().stateChanges) {
    if (change.carriesValue) record.propertyChanges.push_back(PropertyChange{change.clock, change.row, change.value});
  }

  // Asleep from a sleep request until the next event that woke the instance.
  const std::vector<std::int64_t>& requests = patch.log().sleepRequests;
  std::vector<std::int64_t> wakes;
  for (const HostStateChange& change : patch.log().stateChanges) {
    if (change.wokeInstance) wakes.push_back(change.clock);
  }
  std::size_t w = 0;
  // Both lists must ascend, since w and r only move forward. With requests at 100, 150 and 300, a
  // wake at 200 and 400 samples, the spans are [100, 200) and [300, 400); the request at 150 falls
  // inside the first and is skipped.
  for (std::size_t r = 0; r < requests.size();) {
    const std::int64_t from = requests[r];
    while (w < wakes.size() && wakes[w] <= from) ++w;
    const std::int64_t to = std::max(w < wakes.size() ? wakes[w] : samples, from);
    // A request at the very end of the run (the last block's) starts no stretch of sleep.
    if (to > from) record.sleeps.push_back(SleepSpan{from, to});
    while (r < requests.size() && requests[r] <= std::max(to - 1, from)) ++r;
  }
  return record;
}

std::int32_t RunRecord::boolAt(std::int64_t clock) const noexcept {
  // Changes come in clock order: a write is recorded with the clock of the report behind it.
  const auto after = std::upper_bound(boolChanges.begin(), boolChanges.end(), clock,
                                      [](std::int64_t c, const BoolChange& change) { return c < change.clock; });
  // A change at the clock itself counts: with 1 at clock 10 and 0 at 20, clock 15 gives 1 and
  // clock 20 gives 0.
  return after == boolChanges.begin() ? 0 : (after - 1)->value;
}

// The last match wins, so later changes override earlier ones; a row found in neither list gives a
// default PinValue.
PinValue RunRecord::propertyAt(std::int32_t row, std::int64_t clock) const noexcept {
  PinValue value;
  for (const auto& [r, start] : initialProperties) {
    if (r == row) value = start;
  }
  for (const PropertyChange& change : propertyChanges) {
    if (change.row == row && change.clock <= clock) value = change.value;
  }
  return value;
}

}  // namespace vxhost
