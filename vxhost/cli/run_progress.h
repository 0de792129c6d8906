#pragma once
// A run's progress on standard error, as long runs of sox or ffmpeg show it: the simulated time,
// the speed against real time and the time left, on one line rewritten in place. Shown only when
// standard error is a terminal and the run has taken longer than about two seconds; nothing is
// written otherwise.

#include <chrono>
#include <cstdint>

namespace vxhost::cli {

class RunProgress {
 public:
  RunProgress(std::int64_t samples, double sampleRate);
  ~RunProgress() { finish(); }
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;
  void update(std::int64_t clock);
  // Clears the line, if one was shown.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t samples_;
  double sampleRate_;
  bool terminal_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastShown_;
};

}  // namespace vxhost::cli
