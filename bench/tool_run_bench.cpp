// The tool's own path, as a user runs it, against the least a run of its kind can cost.
//
// tool/hour:METHOD is `vxhost run vorlanx.sem --input "sine(5, 3)" -d 1h --set method=METHOD`
// as the process that plays a run for the tool plays it, called in this process, its account
// sent to the null device: the signal rendered, the patch and its event queue, the module, the
// follower and the account's messages. (The tool itself, which reads those messages and writes
// the outputs, runs in a process of its own.) Its limit,
// bare/hour:METHOD, fills the same 512-sample blocks with std::sin of double and calls the
// module's routine through its descriptor, delivering the period calls the module queues and
// nothing else. The generator alone, input/hour:Signal, renders the hour into one block's buffer;
// its limit input/hour:memset clears that buffer as often.
//
// input/hour:sine_exactness counts, over the same hour, the samples in which the rendered sine
// differs from its per-sample formula (std::sin of the sample's time, rounded to a float), those
// more than one float step off, and the largest difference in sample units.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "sampler/pin_table.h"
#include "sampler_rig.h"
#include "vxhost/cli/module_call_record.h"
#include "vxhost/cli/run_channel.h"
#include "vxhost/cli/run_plan.h"
#include "vxhost/cli/run_player.h"
#include "vxhost/signal/signal.h"

namespace vorlanx::bench {
namespace {

constexpr double Rate = 44100.0;
constexpr std::int32_t Block = 512;
constexpr std::int64_t HourSamples = 3600 * 44100;
constexpr double Amplitude = 5.0, Hz = 3.0;

const char* const methods[] = {"Start", "End", "StartEnd", "All"};

void reportHour(benchmark::State& state, double seconds) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["run_s"] = seconds / runs;
  state.counters["sim_per_wall"] = 3600.0 * runs / seconds;
  state.counters["ns_per_sample"] = seconds * 1e9 / (runs * static_cast<double>(HourSamples));
}

void toolHour(benchmark::State& state, std::int16_t method) {
  const int nowhere = ::open("/dev/null", O_WRONLY);
  if (nowhere < 0) {
    state.SkipWithError("no null device");
    return;
  }
  vxhost::cli::RunArguments arguments;
  arguments.module = VORLANX_MODULE_FILE;
  arguments.input = "sine(5, 3)";
  arguments.duration = "1h";
  arguments.blockSize = Block;
  arguments.settings = {std::string("method=") + (method == 2 ? "Start/End" : methods[method])};
  double seconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    vxhost::cli::RunChannelWriter channel(nowhere);
    vxhost::cli::ModuleCallRecord record;
    if (vxhost::cli::playRun(arguments, channel, record) != 0)
      state.SkipWithError("the run failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  ::close(nowhere);
  reportHour(state, seconds);
}

void bareHour(benchmark::State& state, std::int16_t method) {
  std::vector<float> buffer(Block);
  double seconds = 0.0;
  std::int64_t periods = 0;
  for (auto _ : state) {
    SamplerRig rig(Block, buffer.data());
    rig.setMethod(method);
    rig.setVoltsState(PinState::Streaming);
    vxhost::QuietChannel& host = rig.channel();
    const auto begin = std::chrono::steady_clock::now();
    for (std::int64_t start = 0; start < HourSamples; start += Block) {
      for (std::int32_t i = 0; i < Block; ++i) {
        const double t = static_cast<double>(start + i) / Rate;
        buffer[static_cast<std::size_t>(i)] =
            static_cast<float>(Amplitude * std::sin(2.0 * std::numbers::pi * Hz * t) / 10.0);
      }
      host.clock = host.bufferStart = static_cast<std::int32_t>(start);
      rig.process(0, Block);
      // Period calls fall on block boundaries or inside; the bare loop delivers each after its
      // block, which is all a host must do with them.
      for (std::size_t i = 0; i < host.pendingCount;) {
        if (host.pending[i].time < start + Block) {
          host.clock = host.pending[i].time;
          rig.deliver(host.take(i));
          ++periods;
        } else {
          ++i;
        }
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  reportHour(state, seconds);
  state.counters["periods"] =
      static_cast<double>(periods) / static_cast<double>(state.iterations());
}

void signalHour(benchmark::State& state) {
  const vxhost::Signal sine({vxhost::Segment::sine(Amplitude, Hz, 0.0)}, Rate);
  std::vector<float> buffer(Block);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (std::int64_t start = 0; start < HourSamples; start += Block) {
      sine.render(start, buffer.data(), Block);
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  reportHour(state, seconds);
}

void memsetHour(benchmark::State& state) {
  std::vector<float> buffer(Block);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (std::int64_t start = 0; start < HourSamples; start += Block) {
      std::memset(buffer.data(), 0, Block * sizeof(float));
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  reportHour(state, seconds);
}

void sineExactness(benchmark::State& state) {
  const vxhost::Signal sine({vxhost::Segment::sine(Amplitude, Hz, 0.0)}, Rate);
  std::vector<float> buffer(Block);
  std::int64_t differing = 0, beyondOneStep = 0;
  double largest = 0.0;
  for (auto _ : state) {
    differing = beyondOneStep = 0;
    largest = 0.0;
    for (std::int64_t start = 0; start < HourSamples; start += Block) {
      sine.render(start, buffer.data(), Block);
      for (std::int32_t i = 0; i < Block; ++i) {
        const double t = static_cast<double>(start + i) / Rate;
        const float exact =
            static_cast<float>(Amplitude * std::sin(2.0 * std::numbers::pi * Hz * t) / 10.0);
        const float rendered = buffer[static_cast<std::size_t>(i)];
        if (rendered == exact) continue;
        ++differing;
        // Near the zero crossings a float step is far smaller than the formula's own error.
        if (std::nextafter(exact, rendered) != rendered) ++beyondOneStep;
        largest = std::max(largest, std::fabs(static_cast<double>(rendered) - exact));
      }
    }
  }
  state.counters["samples"] = static_cast<double>(HourSamples);
  state.counters["differing"] = static_cast<double>(differing);
  state.counters["beyond_one_step"] = static_cast<double>(beyondOneStep);
  state.counters["largest_difference"] = largest;
}

const int registered = [] {
  for (const std::int16_t method : {std::int16_t{1}, std::int16_t{3}}) {
    benchmark::RegisterBenchmark((std::string("tool/hour:") + methods[method]).c_str(),
                                 [method](benchmark::State& s) { toolHour(s, method); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark((std::string("bare/hour:") + methods[method]).c_str(),
                                 [method](benchmark::State& s) { bareHour(s, method); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  benchmark::RegisterBenchmark("input/hour:Signal", signalHour)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::RegisterBenchmark("input/hour:memset", memsetHour)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::RegisterBenchmark("input/hour:sine_exactness", sineExactness)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return 0;
}();

}  // namespace
}  // namespace vorlanx::bench
