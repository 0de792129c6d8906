// The once-per-period path and the property path, each delivered as the host delivers it: the
// period routine's delayed call (collection turned into a voltage, judged, reported, next call
// queued) and a threshold change (judged and reported at once). Both are set against the delivery
// of an event the instance ignores, the floor of any event.

#include <benchmark/benchmark.h>

#include <string>

#include "dsp/host_event.h"
#include "input_signal.h"
#include "quiet_host.h"
#include "region_timer.h"
#include "sampler/pin_table.h"
#include "sampler_rig.h"

namespace vorlanx::bench {
namespace {

constexpr std::int32_t BlockSize = 64;
constexpr std::int32_t IgnoredEventType = 99;
const char* const methodNames[] = {"Start", "End", "StartEnd", "All"};

// Times the delivery of an event the instance ignores, in the same iterations as the real work.
struct EventFloor {
  explicit EventFloor(SamplerRig& rig) : rig(rig) {}
  void time() {
    const HostEvent ignored{quietHost().clock, IgnoredEventType, 0, 0, nullptr, nullptr};
    timeRegion(times, [&] { rig.deliver(ignored); });
  }
  SamplerRig& rig;
  RegionTimes times;
};

void report(benchmark::State& state, const RegionTimes& work, const EventFloor& floor,
            const RegionTimes& clock) {
  const double clockNs = clock.typicalNanoseconds();
  const double workNs = work.typicalNanoseconds() - clockNs;
  const double floorNs = floor.times.typicalNanoseconds() - clockNs;
  state.counters["call_ns"] = workNs;
  state.counters["ignored_event_ns"] = floorNs;
  state.counters["vs_ignored_event"] = workNs / floorNs;
}

// Between two period calls the host runs a block, so that methods Start and Start/End switch
// their routine back as they do in a real period.
void periodCall(benchmark::State& state, std::int16_t method) {
  SamplerRig rig(BlockSize, inputSignal());
  rig.setMethod(method);
  rig.setVoltsState(PinState::Streaming);
  EventFloor floor(rig);
  RegionTimes work;
  RegionTimes clock;
  const std::int64_t queuedBefore = quietHost().queuedCount;
  for (auto _ : state) {
    rig.process(0, BlockSize);
    HostEvent due = quietHost().queued;
    quietHost().clock = due.time;
    state.SetIterationTime(timeRegion(work, [&] { rig.deliver(due); }));
    floor.time();
    timeRegion(clock, [] {});
  }
  // Every delivery must have queued the next call, or the chain broke and little was timed.
  if (quietHost().queuedCount - queuedBefore != static_cast<std::int64_t>(state.iterations())) {
    state.SkipWithError("a period call did not queue the next one");
    return;
  }
  report(state, work, floor, clock);
}

// The host writes the new threshold into its bound variable, then delivers the change.
void thresholdChange(benchmark::State& state) {
  SamplerRig rig(BlockSize, inputSignal());
  rig.setMethod(3);
  rig.setFalseIfMode(1);
  rig.setVoltsState(PinState::Streaming);
  float* threshold = &rig.sampler().threshold;
  const HostEvent change{0, HostEventType::PinState, PinState::OneShot, 0,
                         reinterpret_cast<void*>(std::intptr_t{DspPinIndex::Threshold}), nullptr};
  // Far either side of any voltage the input gives, so that every change flips the judgement.
  constexpr float Above = 100.0f;
  constexpr float Below = -100.0f;
  *threshold = Above;
  rig.deliver(change);
  const std::uint8_t belowThreshold = rig.sampler().outValue;
  *threshold = Below;
  rig.deliver(change);
  if (belowThreshold != 0 || rig.sampler().outValue != 1) {
    state.SkipWithError("the threshold change did not judge again");
    return;
  }
  EventFloor floor(rig);
  RegionTimes work;
  RegionTimes clock;
  bool above = true;
  for (auto _ : state) {
    *threshold = above ? Above : Below;
    above = !above;
    state.SetIterationTime(timeRegion(work, [&] { rig.deliver(change); }));
    floor.time();
    timeRegion(clock, [] {});
  }
  report(state, work, floor, clock);
}

const int registered = [] {
  for (std::int16_t method = 0; method < 4; ++method) {
    const std::string name = std::string("period/onSamplePeriod/method:") + methodNames[method];
    benchmark::RegisterBenchmark(name.c_str(), [method](benchmark::State& state) {
      periodCall(state, method);
    })->UseManualTime();
  }
  benchmark::RegisterBenchmark("property/threshold", thresholdChange)->UseManualTime();
  return 0;
}();

}  // namespace
}  // namespace vorlanx::bench
