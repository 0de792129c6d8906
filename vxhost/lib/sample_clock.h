#pragma once
// The host keeps its own clock as a 64-bit count that never wraps. A module sees the 32-bit signed
// sample clock of the ABI, which wraps; a clock word coming from a module is read relative to the
// host's present clock.

#include <cstdint>

namespace vxhost {

// The 32-bit clock word a module sees for an absolute host clock.
constexpr std::int32_t clockWord(std::int64_t clock) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock)));
}

// The absolute clock a module's clock word names, taken as the nearest one to now: words up to
// 2^31 - 1 samples ahead are in the future, all others in the past.
constexpr std::int64_t clockFromWord(std::int32_t word, std::int64_t now) noexcept {
  const auto distance = static_cast<std::int32_t>(static_cast<std::uint32_t>(word) -
                                                  static_cast<std::uint32_t>(clockWord(now)));
  return now + distance;
}

}  // namespace vxhost
