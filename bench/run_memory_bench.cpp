// The tool's memory over a run's length: `vxhost run` played for 10 s and for one hour of a
// square wave with the module sampling at 500 Hz (1.8 million period calls and reports in the
// hour), every output on (timeline, CSV, JSON, plot), each run a child process of its own. The
// counter is the child's peak resident size as its own resource usage reports it (wait4); a
// run that keeps nothing behind it shows the same peak for both lengths.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace vorlanx::bench {
namespace {

// Peak resident size of one run of the tool, in MiB; negative when it did not run cleanly.
double peakMegabytesOfRun(const std::string& duration) {
  const std::string out = "/tmp/vxhost_run_memory";
  std::vector<std::string> words = {VXHOST_TOOL_FILE, "run",    VORLANX_MODULE_FILE, "--input",
                                    "square(1, 3)",   "--set",  "rate=500",          "--duration",
                                    duration,         "--csv",  out + ".csv",        "--json",
                                    out + ".json",    "--plot", out + ".svg"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1.0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  for (const char* ending : {".csv", ".json", ".svg"}) std::remove((out + ending).c_str());
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
}

void RunPeakMemory(benchmark::State& state, const char* duration) {
  double peak = 0.0;
  for (auto _ : state) {
    peak = peakMegabytesOfRun(duration);
    if (peak < 0.0) {
      state.SkipWithError("the tool did not run cleanly");
      return;
    }
  }
  state.counters["peak_MiB"] = peak;
}

BENCHMARK_CAPTURE(RunPeakMemory, run_10s, "10s")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunPeakMemory, run_1h, "1h")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorlanx::bench
