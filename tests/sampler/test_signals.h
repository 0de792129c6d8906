#pragma once
// Input signals for the sampler's tests, and the float arithmetic the sampler's formulas use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlanx::test {

// A different, exactly representable sample at every clock; sums over a period stay exact.
inline float rampSignal(std::int32_t clock) {
  const auto step = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) * 37u % 101u);
  return static_cast<float>(step - 50) / 128.0f;
}

// The samples of a signal at clocks first..last.
template <class Signal>
std::vector<float> samplesOf(Signal signal, std::int32_t first, std::int32_t last) {
  std::vector<float> samples;
  for (std::int32_t t = first; t <= last; ++t) samples.push_back(signal(t));
  return samples;
}

// The double sum of samples, first to last.
inline double serialSum(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float sample : samples) sum += static_cast<double>(sample);
  return sum;
}

// Method All's voltage: the sum times 10 over the count, in double, rounded once.
inline float meanVolts(double sum, std::size_t count) {
  return static_cast<float>(sum * 10.0 / static_cast<double>(count));
}

// Method Start/End's voltage.
inline float startEndVolts(float start, float end) {
  return static_cast<float>((static_cast<double>(end) + static_cast<double>(start)) * 5.0);
}

}  // namespace vorlanx::test
