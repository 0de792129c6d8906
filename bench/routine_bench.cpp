// Per-block cost of every process routine, called as a host calls it, next to its limit: the bare
// routine doing only the work that cannot be avoided, and the empty routine, timed in the same
// iterations with the same calling code.
//
// Each iteration runs one pass of one block over 64 instances of each: the module's, the bare
// routine's and the empty routine's. Between passes, and outside the timed regions, instances are
// re-armed where a routine changes what the next call would do (a switch to another routine, a
// countdown that ran out), so every timed call is the routine's own first call in that state.

#include <benchmark/benchmark.h>

#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bare_routines.h"
#include "call_pass.h"
#include "input_signal.h"
#include "module_routines.h"
#include "region_timer.h"
#include "sampler/threshold_sampler.h"
#include "sampler_rig.h"
#include "vxhost/lib/quiet_channel.h"

namespace vorlanx::bench {
namespace {

constexpr std::size_t Instances = 64;
constexpr std::int32_t BlockSizes[] = {1, 16, 64, 256, 1024, 4096};
static_assert(BlockSizes[std::size(BlockSizes) - 1] <= InputSamples);

// How the host brings an instance to the routine.
enum class Preparation {
  Streaming,          // the method chosen, then "Volts" streaming
  StreamingOneBlock,  // the same, then one block run
  Settling,           // streaming, then "Volts" static again
};

// What the routine word holds after one call.
enum class After { Same, Idle, TrackEnd };

struct RoutineCase {
  const char* name;
  std::int16_t method;
  Preparation preparation;
  After after;
  bool sleeps;  // one call ends in the sleep request
  // Untimed, before every pass.
  void (*rearm)(SamplerRig&);
  bool lastingSettle;  // announced a block size that lasts, so the countdown never runs out
  const char* limitName;
  ProcessRoutine bare;
  ProcessRoutine bareAfter;
  void (*bareRearm)(BareInstance&, std::int32_t samples);
};

constexpr std::int32_t CountdownThatLasts = 1 << 30;
constexpr std::int16_t Start = 0;
constexpr std::int16_t End = 1;
constexpr std::int16_t StartEnd = 2;
constexpr std::int16_t All = 3;

// Re-armed as a host would: a state event of "Volts" restarts the instance, which clears its sums,
// selects the method's routine again and, when static, counts a settle of the announced block size
// afresh. The settle routines timed while their countdown still runs are announced a block size
// that lasts; the others the size of the block they are timed on.
void restartStreaming(SamplerRig& rig) { rig.setVoltsState(PinState::Streaming); }
void restartSettle(SamplerRig& rig) { rig.setVoltsState(PinState::Static); }
// For the last block: streaming first, so that the settle ending in the sleep request starts from
// a running chain, as in the pass before any re-arming (static alone, after the sleep, measured up
// to a tenth slower). The period call streaming queues from idle is left undelivered.
void restartLastBlock(SamplerRig& rig) {
  rig.setVoltsState(PinState::Streaming);
  rig.setVoltsState(PinState::Static);
  rig.channel().dropPending();
}
void bareReselectFirst(BareInstance& bare, std::int32_t) { bare.word = &bareKeepFirstAndSwitch; }
void bareReselectBoth(BareInstance& bare, std::int32_t) { bare.word = &bareKeepBothAndSwitch; }
void bareClearSum(BareInstance& bare, std::int32_t) { bare.sum = 0.0; }
void bareLastingCountdown(BareInstance& bare, std::int32_t) {
  bare.countdown = CountdownThatLasts;
  bare.sum = 0.0;
}
void bareLastBlockCountdown(BareInstance& bare, std::int32_t samples) {
  bare.countdown = samples;
  bare.idle = 0;
  bare.sum = 0.0;
}

// The settle routines are timed in both of their states: while the countdown still runs, and on
// the block that ends it with the sleep request (in a host whose blocks have the announced size,
// the first block already does).
const RoutineCase routineCases[] = {
    {"idleRoutine", Start, Preparation::StreamingOneBlock, After::Same, false, nullptr, false,
     "bareEmpty", &bareEmpty, &bareEmpty, nullptr},
    {"trackEnd", End, Preparation::Streaming, After::Same, false, nullptr, false, "bareKeepLast",
     &bareKeepLast, &bareKeepLast, nullptr},
    {"captureStart", Start, Preparation::Streaming, After::Idle, false, &restartStreaming, false,
     "bareKeepFirstAndSwitch", &bareKeepFirstAndSwitch, &bareEmpty, &bareReselectFirst},
    {"captureStartTrackEnd", StartEnd, Preparation::Streaming, After::TrackEnd, false,
     &restartStreaming, false, "bareKeepBothAndSwitch", &bareKeepBothAndSwitch, &bareKeepLast,
     &bareReselectBoth},
    {"accumulate", All, Preparation::Streaming, After::Same, false, &restartStreaming, false,
     "bareSerialSum", &bareSerialSum, &bareSerialSum, &bareClearSum},
    {"settleStart", Start, Preparation::Settling, After::Same, true, nullptr, false, "bareSleep",
     &bareSleep, &bareSleep, nullptr},
    {"settleEnd", End, Preparation::Settling, After::Same, false, &restartSettle, true,
     "bareCountdownKeepLast", &bareCountdownKeepLast, &bareCountdownKeepLast,
     &bareLastingCountdown},
    {"settleStartEnd", StartEnd, Preparation::Settling, After::Same, false, &restartSettle, true,
     "bareCountdownKeepLast", &bareCountdownKeepLast, &bareCountdownKeepLast,
     &bareLastingCountdown},
    {"settleAccumulate", All, Preparation::Settling, After::Same, false, &restartSettle, true,
     "bareCountdownSum", &bareCountdownSum, &bareCountdownSum, &bareLastingCountdown},
    {"settleEnd/lastBlock", End, Preparation::Settling, After::Same, true, &restartLastBlock, false,
     "bareCountdownKeepLast", &bareCountdownKeepLast, &bareCountdownKeepLast,
     &bareLastBlockCountdown},
    {"settleStartEnd/lastBlock", StartEnd, Preparation::Settling, After::Same, true,
     &restartLastBlock, false, "bareCountdownKeepLast", &bareCountdownKeepLast,
     &bareCountdownKeepLast, &bareLastBlockCountdown},
    {"settleAccumulate/lastBlock", All, Preparation::Settling, After::Same, true, &restartLastBlock,
     false, "bareCountdownSum", &bareCountdownSum, &bareCountdownSum, &bareLastBlockCountdown},
};

ProcessRoutine selectedFor(const RoutineCase& routineCase) {
  const ModuleRoutines& routines = moduleRoutines();
  switch (routineCase.preparation) {
    case Preparation::Streaming:
      return routines.streaming[routineCase.method];
    case Preparation::StreamingOneBlock:
      return &idleRoutine;
    default:
      return routines.settle[routineCase.method];
  }
}

ProcessRoutine afterFor(const RoutineCase& routineCase) {
  switch (routineCase.after) {
    case After::Idle:
      return &idleRoutine;
    case After::TrackEnd:
      return moduleRoutines().streaming[End];
    default:
      return selectedFor(routineCase);
  }
}

// Bare instances laid out in memory as the module's are: each in a block of its own of an
// instance's size, its routine word where the instance keeps the descriptor's, and a block the
// size of an instance's pins after it. Packed into one array instead, they ran measurably faster
// than the module's instances with the very same routine, from placement alone.
struct BarePlacement {
  static constexpr std::size_t PinsBytes = 8 * sizeof(DspPin) + sizeof(std::size_t);

  BareInstance& place(std::ptrdiff_t wordOffset, const BareInstance& value) {
    blocks.push_back(std::make_unique<unsigned char[]>(sizeof(ThresholdSampler)));
    spacers.push_back(std::make_unique<unsigned char[]>(PinsBytes));
    instances.push_back(new (blocks.back().get() + wordOffset) BareInstance(value));
    return *instances.back();
  }

  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::vector<std::unique_ptr<unsigned char[]>> spacers;
  std::vector<BareInstance*> instances;
};

void prepare(SamplerRig& rig, const RoutineCase& routineCase, std::int32_t samples) {
  rig.setMethod(routineCase.method);
  rig.setVoltsState(PinState::Streaming);
  if (routineCase.preparation == Preparation::StreamingOneBlock) rig.process(0, samples);
  if (routineCase.preparation == Preparation::Settling) rig.setVoltsState(PinState::Static);
}

// The instances of one contender, the call site that runs them, and how to re-arm them.
struct Contender {
  using Pass = void (*)(const CallTarget*, std::size_t, std::int32_t, std::int32_t) noexcept;

  Pass call;
  std::vector<CallTarget> targets;
  std::function<void()> rearm;
  RegionTimes times;
  std::vector<vxhost::QuietChannel*> hosts;  // the channels its instances call

  void pass(std::int32_t samples) const { call(targets.data(), targets.size(), 0, samples); }
  // Re-armed untimed, then one timed pass; returns its duration in seconds.
  double timedPass(std::int32_t samples) {
    rearm();
    return timeRegion(times, [&] { pass(samples); });
  }
};

// Runs one untimed pass and checks that it did what the case claims is being timed: the routine
// word afterwards and the sleep requests.
bool behavesAsClaimed(const Contender& contender, ProcessRoutine after, bool sleeps,
                      std::int32_t samples) {
  contender.rearm();
  for (vxhost::QuietChannel* host : contender.hosts) {
    host->counting = true;
    host->sleeps = 0;
  }
  contender.pass(samples);
  std::int64_t sleepRequests = 0;
  for (vxhost::QuietChannel* host : contender.hosts) {
    host->counting = false;
    sleepRequests += host->sleeps;
  }
  for (const CallTarget& target : contender.targets) {
    if (*target.word != after) return false;
  }
  const std::int64_t expected = sleeps ? static_cast<std::int64_t>(contender.targets.size()) : 0;
  return sleepRequests == expected;
}

void runRoutineCase(benchmark::State& state, const RoutineCase& routineCase, std::int32_t samples) {
  float* const buffer = inputSignal();
  const ProcessRoutine selected = selectedFor(routineCase);
  std::vector<std::unique_ptr<SamplerRig>> rigs;
  BarePlacement bares;
  // The empty routine runs on module instances of its own, put in the host's routine word, so
  // that it meets exactly the memory the module's routine meets.
  std::vector<std::unique_ptr<SamplerRig>> emptyRigs;
  Contender module{&callEach<CallSite::Module>, {}, {}, {}, {}};
  Contender bare{&callEach<CallSite::Bare>, {}, {}, {}, {}};
  Contender empty{&callEach<CallSite::Empty>, {}, {}, {}, {}};
  // The bare instances share one channel, reached as the module's instances reach theirs.
  vxhost::QuietChannel bareHost;
  DspDescriptor bareDescriptor{};
  bareDescriptor.hostReserved = &bareHost;
  bare.hosts.push_back(&bareHost);
  for (std::size_t i = 0; i < Instances; ++i) {
    rigs.push_back(
        std::make_unique<SamplerRig>(routineCase.lastingSettle ? CountdownThatLasts : samples,
                                     buffer));
    prepare(*rigs.back(), routineCase, samples);
    DspDescriptor* descriptor = rigs.back()->descriptor();
    if (descriptor->currentProcess != selected) {
      state.SkipWithError("the host's routine word does not hold the routine to be timed");
      return;
    }
    module.targets.push_back({&descriptor->currentProcess, descriptor->object});
    module.hosts.push_back(&rigs.back()->channel());
    const std::ptrdiff_t wordOffset = reinterpret_cast<char*>(&descriptor->currentProcess) -
                                      static_cast<char*>(descriptor->object);
    BareInstance& bareOne =
        bares.place(wordOffset, {routineCase.bare, vxhost::QuietChannel::callback(), buffer, 0.0f,
                                 0.0f, 0.0f, 0, 0, &bareDescriptor});
    bare.targets.push_back({&bareOne.word, &bareOne});
    emptyRigs.push_back(std::make_unique<SamplerRig>(samples, buffer));
    DspDescriptor* emptyDescriptor = emptyRigs.back()->descriptor();
    emptyDescriptor->currentProcess = &bareEmpty;
    empty.targets.push_back({&emptyDescriptor->currentProcess, emptyDescriptor->object});
  }
  module.rearm = [&] {
    if (routineCase.rearm == nullptr) return;
    for (auto& rig : rigs) routineCase.rearm(*rig);
  };
  bare.rearm = [&] {
    if (routineCase.bareRearm == nullptr) return;
    for (BareInstance* instance : bares.instances) routineCase.bareRearm(*instance, samples);
  };
  empty.rearm = [] {};
  if (!behavesAsClaimed(module, afterFor(routineCase), routineCase.sleeps, samples) ||
      !behavesAsClaimed(bare, routineCase.bareAfter, routineCase.sleeps, samples)) {
    state.SkipWithError("a pass did not switch or sleep as the case says");
    return;
  }

  // The order changes every iteration, so that no contender always follows the same one. The
  // call sites change hands every SiteTurn iterations: identical copies of the calling loop still
  // differ by several percent with where they lie, and each contender spends a third of the run
  // on each copy. Rarely enough that relearning a site's target costs nothing measurable.
  constexpr std::int64_t SiteTurn = 64;
  const Contender::Pass sites[] = {&callEach<CallSite::Module>, &callEach<CallSite::Bare>,
                                   &callEach<CallSite::Empty>};
  Contender* const contenders[] = {&module, &bare, &empty};
  RegionTimes clockTimes;
  std::int64_t iteration = 0;
  for (auto _ : state) {
    if (iteration % SiteTurn == 0) {
      const std::int64_t turn = iteration / SiteTurn;
      for (std::size_t c = 0; c < std::size(contenders); ++c) {
        contenders[c]->call = sites[(c + static_cast<std::size_t>(turn)) % std::size(sites)];
      }
    }
    double moduleSeconds = 0.0;
    if (iteration % 2 == 0) {
      moduleSeconds = module.timedPass(samples);
      bare.timedPass(samples);
      empty.timedPass(samples);
    } else {
      empty.timedPass(samples);
      bare.timedPass(samples);
      moduleSeconds = module.timedPass(samples);
    }
    ++iteration;
    state.SetIterationTime(moduleSeconds);
    timeRegion(clockTimes, [&] { empty.call(empty.targets.data(), 0, 0, samples); });
  }

  const double clockNs = clockTimes.typicalNanoseconds();
  const auto perBlock = [&](const Contender& contender) {
    return (contender.times.typicalNanoseconds() - clockNs) / static_cast<double>(Instances);
  };
  const double moduleNs = perBlock(module);
  const double limitNs = perBlock(bare);
  const double emptyNs = perBlock(empty);
  state.counters["block_ns"] = moduleNs;
  state.counters["sample_ns"] = moduleNs / samples;
  state.counters["limit_ns"] = limitNs;
  state.counters["empty_ns"] = emptyNs;
  state.counters["vs_limit"] = moduleNs / limitNs;
  state.counters["vs_empty"] = moduleNs / emptyNs;
  state.SetLabel(routineCase.limitName);
}

const int registered = [] {
  for (const RoutineCase& routineCase : routineCases) {
    for (std::int32_t samples : BlockSizes) {
      const std::string name =
          std::string("routine/") + routineCase.name + "/block:" + std::to_string(samples);
      benchmark::RegisterBenchmark(name.c_str(), [&routineCase, samples](benchmark::State& state) {
        runRoutineCase(state, routineCase, samples);
      })->UseManualTime();
    }
  }
  return 0;
}();

}  // namespace
}  // namespace vorlanx::bench
