#pragma once
// Times short regions of code one at a time, so that work which must be undone between calls (a
// routine that switches itself away, a countdown that runs out) can be re-armed outside the timed
// part. The clock's own cost is measured alongside and taken off, and regions that an interrupt or
// another process stretched are left out.

#include <chrono>
#include <cstdint>
#include <vector>

namespace vorlanx::bench {

using Clock = std::chrono::steady_clock;

// The durations of one kind of region over a benchmark run. Nothing grows while regions are
// timed: a record that streamed through memory would evict the very lines being timed.
class RegionTimes {
 public:
  RegionTimes() { firstRegions_.reserve(FirstRegions); }

  // Returns the region's duration in seconds.
  double add(Clock::time_point start, Clock::time_point end) {
    const double nanoseconds = std::chrono::duration<double, std::nano>(end - start).count();
    if (firstRegions_.size() < FirstRegions) {
      firstRegions_.push_back(nanoseconds);
      if (firstRegions_.size() == FirstRegions) fixLimit();
    } else if (nanoseconds <= limit_) {
      laterSum_ += nanoseconds;
      ++laterKept_;
    }
    return nanoseconds * 1e-9;
  }

  // Mean duration in nanoseconds, without the regions that took more than twice the median of the
  // first ones plus a microsecond: those were interrupted, and one preemption would outweigh
  // thousands of regions. The mean, not the median, because the clock's reading jitters by more
  // than a short region's true differences and only the mean averages that out.
  double typicalNanoseconds() const;

 private:
  static constexpr std::size_t FirstRegions = 1000;
  void fixLimit();

  std::vector<double> firstRegions_;
  double limit_ = 0.0;
  double laterSum_ = 0.0;
  std::int64_t laterKept_ = 0;
};

// Times one region, the clock read before and after; returns its duration in seconds.
template <class Work>
inline double timeRegion(RegionTimes& times, Work&& work) {
  const Clock::time_point start = Clock::now();
  work();
  const Clock::time_point end = Clock::now();
  return times.add(start, end);
}

}  // namespace vorlanx::bench
