#pragma once
// The validator's source of random choices. Its own small generator (splitmix64) rather than the
// standard distributions, whose results differ between standard libraries: a seed must give the
// same choices on every platform the tool runs on.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vxhost::check {

class Random {
 public:
  explicit Random(std::uint64_t seed) noexcept : state_(seed) {}

  std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t bits32() noexcept { return static_cast<std::uint32_t>(next() >> 32); }
  // Uniform in [0, n); 0 when n is 0.
  std::uint64_t below(std::uint64_t n) noexcept { return n == 0 ? 0 : next() % n; }
  // A position in a container of n elements, n above 0.
  std::size_t index(std::size_t n) noexcept { return static_cast<std::size_t>(below(n)); }
  // Uniform in [lo, hi].
  std::int64_t between(std::int64_t lo, std::int64_t hi) noexcept {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  // Uniform in [0, 1).
  double unit() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Spread evenly over the orders of magnitude between lo and hi (both above 0).
  double logBetween(double lo, double hi) noexcept;
  bool chance(double probability) noexcept { return unit() < probability; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) noexcept {
    return items[below(N)];
  }

  // The seed of one check's own sequence: the run's seed mixed with the check's name, so that a
  // check draws the same values whether it runs with the others or alone.
  static std::uint64_t forCheck(std::uint64_t seed, std::string_view name) noexcept;

 private:
  std::uint64_t state_;
};

}  // namespace vxhost::check
