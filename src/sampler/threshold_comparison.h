#pragma once
// When a voltage counts as equal to the threshold. A host makes a sample from a voltage V as the
// 32-bit float nearest V / 10, and a threshold typed as V is the float nearest V; scaled back in
// double, the sample lies within a unit in the last place of the threshold but seldom on it (26 %
// of the voltages in 1 mV steps across +-10 V miss it), so no exact comparison can hold.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vorlanx {

// One unit in the last place of a threshold as a 32-bit float: the gap from it to the next float
// away from zero, 2^(exponent - 23); below the normal range, the smallest float, 2^-149. Built
// from the float's exponent bits, since the C library's ilogb and ldexp would cost more than the
// rest of a judgement on 32-bit x86.
inline double lastPlaceOf(float threshold) noexcept {
  constexpr std::uint32_t FloatFractionBits = 23;
  constexpr std::uint32_t FloatExponentBias = 127;
  constexpr std::uint64_t DoubleExponentBias = 1023;
  constexpr std::uint64_t DoubleFractionBits = 52;
  const std::uint32_t biased =
      (std::bit_cast<std::uint32_t>(threshold) >> FloatFractionBits) & 0xFFu;
  const std::uint32_t normal = std::max<std::uint32_t>(biased, 1);
  // 2^(normal - 127 - 23), within the normal range of a double for every float exponent.
  const std::uint64_t exponent =
      normal + DoubleExponentBias - FloatExponentBias - FloatFractionBits;
  return std::bit_cast<double>(exponent << DoubleFractionBits);
}

// Equal when the voltage is the threshold, or the threshold is finite and the two differ by at
// most one unit in its last place. NaN on either side is never equal.
inline bool equalsThreshold(double volts, float threshold) noexcept {
  const double t = threshold;
  return volts == t || (std::isfinite(t) && std::fabs(volts - t) <= lastPlaceOf(threshold));
}

}  // namespace vorlanx
