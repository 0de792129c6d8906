#pragma once
// Sample-clock arithmetic. The host's clock is a signed 32-bit count that wraps around; sums and
// differences of clock values wrap as two's complement instead of overflowing.

#include <cstdint>

namespace vorlanx {

constexpr std::int32_t clockAdd(std::int32_t clock, std::int32_t samples) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) +
                                   static_cast<std::uint32_t>(samples));
}

constexpr std::int32_t clockDistance(std::int32_t from, std::int32_t to) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) -
                                   static_cast<std::uint32_t>(from));
}

}  // namespace vorlanx
