// The once-per-period path and the property path, delivered as the host delivers them: the
// period routine's delayed call (collection turned into a voltage, judged, reported, next call
// queued) and a threshold change (judged and reported at once). Both are set against the
// delivery of an event the instance ignores, the floor of any event.
//
// Like the routines, each iteration delivers one event to each of 64 instances per timed pass,
// the untimed work between passes being what a host does between deliveries.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "event_pass.h"
#include "input_signal.h"
#include "region_timer.h"
#include "sampler/pin_table.h"
#include "sampler_rig.h"
#include "vorlanx/host_event.h"
#include "vxhost/lib/pin_value.h"

namespace vorlanx::bench {
namespace {

constexpr std::size_t Instances = 64;
constexpr std::int32_t BlockSize = 64;
constexpr std::int32_t IgnoredEventType = 99;
const char* const methodNames[] = {"Start", "End", "StartEnd", "All"};

// The instances, their events, and the ignored event each also receives.
struct EventRigs {
  explicit EventRigs(std::int16_t method) {
    for (std::size_t i = 0; i < Instances; ++i) {
      rigs.push_back(std::make_unique<SamplerRig>(BlockSize, inputSignal()));
      rigs.back()->setMethod(method);
    }
    events.resize(Instances);
    ignored.assign(Instances, HostEvent{0, IgnoredEventType, 0, 0, nullptr, nullptr});
    for (std::size_t i = 0; i < Instances; ++i) {
      work.push_back({rigs[i]->descriptor(), &events[i]});
      floor.push_back({rigs[i]->descriptor(), &ignored[i]});
    }
  }

  // One timed pass of the work and one of the floor, in changing order; then the clock's cost.
  double timePasses(bool workFirst) {
    double seconds = 0.0;
    const auto timeWork = [&] {
      seconds =
          timeRegion(workTimes, [&] { deliverEach<EventSite::Work>(work.data(), Instances); });
    };
    const auto timeFloor = [&] {
      timeRegion(floorTimes, [&] { deliverEach<EventSite::Floor>(floor.data(), Instances); });
    };
    if (workFirst) {
      timeWork();
      timeFloor();
    } else {
      timeFloor();
      timeWork();
    }
    timeRegion(clockTimes, [&] { deliverEach<EventSite::Floor>(floor.data(), 0); });
    return seconds;
  }

  void report(benchmark::State& state) const {
    const double clockNs = clockTimes.typicalNanoseconds();
    const double workNs = (workTimes.typicalNanoseconds() - clockNs) / Instances;
    const double floorNs = (floorTimes.typicalNanoseconds() - clockNs) / Instances;
    state.counters["call_ns"] = workNs;
    state.counters["ignored_event_ns"] = floorNs;
    state.counters["vs_ignored_event"] = workNs / floorNs;
  }

  std::vector<std::unique_ptr<SamplerRig>> rigs;
  std::vector<HostEvent> events;
  std::vector<HostEvent> ignored;
  std::vector<EventTarget> work;
  std::vector<EventTarget> floor;
  RegionTimes workTimes;
  RegionTimes floorTimes;
  RegionTimes clockTimes;
};

// Between two period calls the host runs a block, so that methods Start and Start/End switch
// their routine back as they do in a real period, and All has samples to average.
void periodCall(benchmark::State& state, std::int16_t method) {
  EventRigs rigs(method);
  for (auto& rig : rigs.rigs) rig->setVoltsState(PinState::Streaming);
  std::vector<std::int64_t> queuedBefore;
  for (auto& rig : rigs.rigs) queuedBefore.push_back(rig->channel().queuedCount);
  bool workFirst = true;
  for (auto _ : state) {
    for (std::size_t i = 0; i < Instances; ++i) {
      rigs.rigs[i]->process(0, BlockSize);
      vxhost::QuietChannel& host = rigs.rigs[i]->channel();
      if (host.pendingCount == 0) {
        state.SkipWithError("a period call did not queue the next one");
        return;
      }
      rigs.events[i] = host.latestQueued();
      host.dropPending();
    }
    for (auto& rig : rigs.rigs) rig->channel().clock = rigs.events[0].time;
    state.SetIterationTime(rigs.timePasses(workFirst));
    workFirst = !workFirst;
  }
  // Every delivery must have queued the next call, or the chain broke and little was timed.
  for (std::size_t i = 0; i < Instances; ++i) {
    if (rigs.rigs[i]->channel().queuedCount - queuedBefore[i] !=
        static_cast<std::int64_t>(state.iterations())) {
      state.SkipWithError("a period call did not queue the next one");
      return;
    }
  }
  rigs.report(state);
}

// The host writes the new threshold into its bound variable, then delivers the change. The
// thresholds lie far either side of any voltage the input gives, so every change flips the
// judgement.
void thresholdChange(benchmark::State& state) {
  constexpr float Above = 100.0f;
  constexpr float Below = -100.0f;
  EventRigs rigs(3);
  for (std::size_t i = 0; i < Instances; ++i) {
    rigs.rigs[i]->setFalseIfMode(1);
    rigs.rigs[i]->setVoltsState(PinState::Streaming);
    rigs.events[i] = {0,
                      HostEventType::PinState,
                      PinState::OneShot,
                      0,
                      reinterpret_cast<void*>(std::intptr_t{DspPinIndex::Threshold}),
                      nullptr};
  }
  const auto setThresholds = [&](float value) {
    for (auto& rig : rigs.rigs)
      rig->writeBound(TablePin::Threshold, vxhost::PinValue::ofFloat(value));
  };
  const auto result = [&] { return rigs.rigs[0]->readBound(TablePin::DspToGuiOut).asInt(); };
  setThresholds(Above);
  deliverEach<EventSite::Work>(rigs.work.data(), Instances);
  const std::int32_t belowThreshold = result();
  setThresholds(Below);
  deliverEach<EventSite::Work>(rigs.work.data(), Instances);
  if (belowThreshold != 0 || result() != 1) {
    state.SkipWithError("the threshold change did not judge again");
    return;
  }
  bool above = true;
  for (auto _ : state) {
    setThresholds(above ? Above : Below);
    state.SetIterationTime(rigs.timePasses(above));
    above = !above;
  }
  rigs.report(state);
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
