#pragma once
// A buffer of changing input for every benchmark: the largest block of a slow sweep with some
// noise on it, between -1 and 1, no denormals, so that no routine meets a value that is cheaper
// or dearer to handle than real audio.

#include <cstdint>

namespace vorlanx::bench {

inline constexpr std::int32_t InputSamples = 4096;

// InputSamples samples; lives for the whole run.
float* inputSignal() noexcept;

}  // namespace vorlanx::bench
