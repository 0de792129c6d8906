/*
 * Fills one buffer on the first call and returns that same writable memory to every later caller.
 */
#include "input_signal.h"

#include <cmath>
#include <vector>

namespace vorlanx::bench {

float* inputSignal() noexcept {
  static std::vector<float> samples = [] {
    std::vector<float> made(InputSamples);
    std::uint32_t noise = 12345u;
    for (std::int32_t i = 0; i < InputSamples; ++i) {
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits over 2^24 give 0 to just under 1, so jitter stays within ±0.5 and a sample
      // within ±0.9.
      const double jitter = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
      made[static_cast<std::size_t>(i)] =
          static_cast<float>(0.8 * std::sin(0.0137 * i) + 0.2 * jitter);
    }
    return made;
  }();
  return samples.data();
}

}  // namespace vorlanx::bench
