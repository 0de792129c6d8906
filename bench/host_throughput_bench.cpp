// The module played through our host library, as a user of the host would run it: one patch, one
// instance at 44100 Hz with 64-sample blocks, a sine on "Volts" so that the input streams the whole
// time. Each iteration runs a fixed stretch of audio on the real module and the same stretch on the
// do-nothing module (vorlanx_idle.sem: the same exports and pins, idleRoutine for every block), in
// alternating order. The idle run is the host's own cost per block: the input copied in, the
// stream prepared, the event queue looked at, the call made. The real run minus the idle one is
// what the module itself costs once a host is around it, period calls and reports included.
//
// The sine is one stored cycle copied into the host's buffer block by block, as a host copies an
// upstream module's output. Computed sample by sample (vxhost::Signal) it costs thirty to a hundred
// times the rest of the host, and its jitter alone would hide the module; host/input:Signal times
// it on its own.
//
// Both module files are loaded by path, as the host tool loads them; the paths are those of the
// files this build made.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "sampler/pin_table.h"
#include "vorlanx/host_event.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/signal/signal.h"

namespace vorlanx::bench {
namespace {

constexpr float SampleRate = 44100.0f;
constexpr std::int32_t BlockSize = 64;
// About 10 s of audio per run, in whole blocks so every block is a full one.
constexpr std::int64_t BlocksPerRun = 6890;
constexpr std::int64_t SamplesPerRun = BlocksPerRun * BlockSize;
constexpr double SimulatedSecondsPerRun = static_cast<double>(SamplesPerRun) / SampleRate;
// The module's default "Sample Rate (Hz)": the periods a run must at least report, less one for
// the period still open at its end.
constexpr double PeriodsPerSecond = 40.0;
const std::int64_t minimumReportsPerRun =
    static_cast<std::int64_t>(SimulatedSecondsPerRun * PeriodsPerSecond) - 1;

const char* const methodNames[] = {"Start", "End", "StartEnd", "All"};

// A 5 V sine at 3 Hz around 0 V, streaming from clock 0 for ever: one cycle computed once, then
// copied out. 44100 / 3 samples make one whole cycle.
class StoredSine final : public vxhost::InputSource {
 public:
  static constexpr std::int64_t CycleLength = 14700;
  static_assert(CycleLength * 3 == 44100);

  StoredSine() : cycle_(CycleLength) {
    const vxhost::Signal sine({vxhost::Segment::sine(5.0, 3.0, 0.0)}, SampleRate);
    sine.render(0, cycle_.data(), static_cast<std::int32_t>(CycleLength));
  }

  void render(std::int64_t clock, float* out, std::int32_t count) const noexcept override {
    std::int64_t at = clock % CycleLength;
    while (count > 0) {
      const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(count, CycleLength - at));
      std::memcpy(out, cycle_.data() + at, static_cast<std::size_t>(piece) * sizeof(float));
      out += piece;
      count -= piece;
      at = 0;
    }
  }
  std::int32_t initialState() const noexcept override { return PinState::Streaming; }
  vxhost::StreamChange nextChange(std::int64_t) const noexcept override { return {}; }

 private:
  std::vector<float> cycle_;
};

// Counts the module's reports, and on "DSP 2 GUI - Out", where every judgement is reported, the
// values they carry.
class JudgementReports final : public vxhost::DspEventListener {
 public:
  void pinReported(const vxhost::PinReport& report) noexcept override {
    ++all;
    if (report.row != TablePin::DspToGuiOut) return;
    ++(report.value.asInt() != 0 ? trueCount : falseCount);
  }

  std::int64_t all = 0;
  std::int64_t trueCount = 0;
  std::int64_t falseCount = 0;
};

// One module in one patch, started, its input the stored sine: judged "TH or Less" against the
// default threshold of 0 V, every method's answer turns over six times a second.
class HostRig {
 public:
  HostRig(const std::string& path, std::int16_t method)
      : patch_(std::make_unique<vxhost::Patch>(vxhost::ModuleLibrary::load(path), leanSettings())) {
    using vxhost::PinValue;
    patch_->setProperty(TablePin::SamplingMethod, PinValue::ofInt(PinDataType::List, method));
    patch_->setProperty(TablePin::FalseIfMode, PinValue::ofInt(PinDataType::List, 1));
    patch_->connectInput(TablePin::Volts, &input_);
    patch_->dsp().addListener(&reports_);
    patch_->start();
  }
  ~HostRig() { patch_->dsp().removeListener(&reports_); }
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  // One run of SamplesPerRun samples; its wall-clock seconds.
  double timedRun() {
    const auto begin = std::chrono::steady_clock::now();
    patch_->run(SamplesPerRun);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - begin).count();
  }

  const vxhost::Patch& patch() const noexcept { return *patch_; }
  const JudgementReports& reports() const noexcept { return reports_; }

 private:
  static vxhost::PatchSettings leanSettings() {
    vxhost::PatchSettings settings;
    settings.sampleRate = SampleRate;
    settings.blockSize = BlockSize;
    settings.observer = nullptr;
    return settings;
  }

  StoredSine input_;
  JudgementReports reports_;
  std::unique_ptr<vxhost::Patch> patch_;
};

// What each run must have done for its time to mean anything: every block a full one and processed
// (a streaming input never lets the module sleep), and, for the real module, a judgement reported
// in every period, both answers among them; for the idle module no report at all.
struct RunCheck {
  std::uint64_t blocks = 0;
  std::uint64_t processCalls = 0;
  std::int64_t reports = 0;
  std::int64_t trueReports = 0;
  std::int64_t falseReports = 0;

  static RunCheck of(const HostRig& rig) {
    const vxhost::RunCounters& log = rig.patch().counters();
    return {log.blocks, log.processCalls, rig.reports().all, rig.reports().trueCount,
            rig.reports().falseCount};
  }
};

const char* faultOf(const RunCheck& before, const RunCheck& after, std::int64_t runs,
                    bool reporting) {
  const auto blocks = static_cast<std::uint64_t>(runs * BlocksPerRun);
  if (after.blocks - before.blocks != blocks) return "the host ran another number of blocks";
  if (after.processCalls - before.processCalls < blocks) return "a block was not processed";
  const std::int64_t reports = after.reports - before.reports;
  if (!reporting) return reports == 0 ? nullptr : "the idle module made a report";
  if (reports < runs * minimumReportsPerRun) return "the module missed reports";
  if (after.trueReports == before.trueReports || after.falseReports == before.falseReports) {
    return "the module's output did not turn over on a sine";
  }
  return nullptr;
}

void hostThroughput(benchmark::State& state, std::int16_t method) {
  std::unique_ptr<HostRig> module;
  std::unique_ptr<HostRig> idle;
  try {
    module = std::make_unique<HostRig>(VORLANX_MODULE_FILE, method);
    idle = std::make_unique<HostRig>(VORLANX_IDLE_MODULE_FILE, method);
  } catch (const std::exception& e) {
    state.SkipWithError((std::string("the patch could not be made: ") + e.what()).c_str());
    return;
  }
  // One untimed run each, checked: loading settles, and a harness that drives nothing stops here.
  RunCheck moduleBefore = RunCheck::of(*module);
  RunCheck idleBefore = RunCheck::of(*idle);
  const char* fault = nullptr;
  try {
    module->timedRun();
    idle->timedRun();
  } catch (const std::exception& e) {
    state.SkipWithError((std::string("the host stopped the run: ") + e.what()).c_str());
    return;
  }
  if ((fault = faultOf(moduleBefore, RunCheck::of(*module), 1, true)) != nullptr ||
      (fault = faultOf(idleBefore, RunCheck::of(*idle), 1, false)) != nullptr) {
    state.SkipWithError(fault);
    return;
  }
  moduleBefore = RunCheck::of(*module);
  idleBefore = RunCheck::of(*idle);

  double moduleSeconds = 0.0;
  double idleSeconds = 0.0;
  bool moduleFirst = true;
  try {
    for (auto _ : state) {
      if (moduleFirst) {
        moduleSeconds += module->timedRun();
        idleSeconds += idle->timedRun();
      } else {
        idleSeconds += idle->timedRun();
        moduleSeconds += module->timedRun();
      }
      moduleFirst = !moduleFirst;
    }
  } catch (const std::exception& e) {
    state.SkipWithError((std::string("the host stopped the run: ") + e.what()).c_str());
    return;
  }
  const auto runs = static_cast<std::int64_t>(state.iterations());
  if ((fault = faultOf(moduleBefore, RunCheck::of(*module), runs, true)) != nullptr ||
      (fault = faultOf(idleBefore, RunCheck::of(*idle), runs, false)) != nullptr) {
    state.SkipWithError(fault);
    return;
  }

  const double simulated = SimulatedSecondsPerRun * static_cast<double>(runs);
  const double blocks = static_cast<double>(BlocksPerRun * runs);
  const double ownSeconds = moduleSeconds - idleSeconds;
  state.counters["sim_per_wall"] = simulated / moduleSeconds;
  state.counters["idle_sim_per_wall"] = simulated / idleSeconds;
  state.counters["block_ns"] = moduleSeconds * 1e9 / blocks;
  state.counters["idle_block_ns"] = idleSeconds * 1e9 / blocks;
  state.counters["module_block_ns"] = ownSeconds * 1e9 / blocks;
  // Instances one core keeps in real time, each costing what this one did: with the host around
  // each, and the module's own cost alone.
  state.counters["instances_rt"] = simulated / moduleSeconds;
  state.counters["module_instances_rt"] = simulated / ownSeconds;
  state.counters["reports_per_s"] =
      static_cast<double>(RunCheck::of(*module).reports - moduleBefore.reports) / simulated;
}

// The computed sine of the host's signal part, rendered block by block into a host's buffer: what
// a run of the host tool on a sine pays per block before host and module do anything.
void computedSine(benchmark::State& state) {
  const vxhost::Signal sine({vxhost::Segment::sine(5.0, 3.0, 0.0)}, SampleRate);
  float buffer[BlockSize] = {};
  std::int64_t clock = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (std::int64_t block = 0; block < BlocksPerRun; ++block) {
      sine.render(clock, buffer, BlockSize);
      benchmark::DoNotOptimize(buffer);
      benchmark::ClobberMemory();
      clock += BlockSize;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  const double blocks =
      static_cast<double>(BlocksPerRun * static_cast<std::int64_t>(state.iterations()));
  state.counters["block_ns"] = seconds * 1e9 / blocks;
}

const int registered = [] {
  for (std::int16_t method = 0; method < 4; ++method) {
    const std::string name = std::string("host/method:") + methodNames[method];
    benchmark::RegisterBenchmark(name.c_str(), [method](benchmark::State& state) {
      hostThroughput(state, method);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("host/input:Signal", computedSine)->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
}  // namespace vorlanx::bench
