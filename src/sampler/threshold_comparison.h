#pragma once
// When a voltage counts as equal to the threshold. A host makes a sample from a voltage V as the
// 32-bit float nearest V / 10, and a threshold typed as V is the float nearest V; scaled back in
// double, the sample lies within a unit in the last place of the threshold but seldom on it (26 %
// of the voltages in 1 mV steps across +-10 V miss it), so no exact comparison can hold.

#include <algorithm>
#include <cmath>

namespace vorlanx {

// One unit in the last place of a threshold as a 32-bit float: the gap from it to the next float
// away from zero; below the normal range, the smallest float.
inline double lastPlaceOf(float threshold) noexcept {
  constexpr int LowestNormalExponent = -126;
  constexpr int FractionBits = 23;
  const int exponent = threshold == 0.0f ? LowestNormalExponent : std::ilogb(threshold);
  return std::ldexp(1.0, std::max(exponent, LowestNormalExponent) - FractionBits);
}

// Equal when the voltage is the threshold, or the threshold is finite and the two differ by at
// most one unit in its last place. NaN on either side is never equal.
inline bool equalsThreshold(double volts, float threshold) noexcept {
  const double t = threshold;
  return volts == t || (std::isfinite(t) && std::fabs(volts - t) <= lastPlaceOf(threshold));
}

}  // namespace vorlanx
