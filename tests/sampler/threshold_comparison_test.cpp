// When a voltage counts as equal to the threshold: a voltage a host makes as the float nearest
// V / 10, scaled back, equals a threshold typed as V; one a threshold step or more further off
// does not.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "sampler/threshold_comparison.h"

namespace vorlanx {
namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float Nan = std::numeric_limits<float>::quiet_NaN();

double scaledSample(double volts) {
  return static_cast<double>(static_cast<float>(volts / 10.0)) * 10.0;
}

TEST(ThresholdComparison, EveryVoltageATenthOfAMillivoltApartMeetsItsOwnThresholdOnly) {
  int unequal = 0;
  int neighboursEqual = 0;
  for (std::int32_t step = -100000; step <= 100000; ++step) {
    const double typed = step * 1e-4;
    const double volts = scaledSample(typed);
    if (!equalsThreshold(volts, static_cast<float>(typed))) ++unequal;
    for (const double other : {typed - 1e-4, typed + 1e-4}) {
      if (equalsThreshold(volts, static_cast<float>(other))) ++neighboursEqual;
    }
  }
  EXPECT_EQ(unequal, 0);
  EXPECT_EQ(neighboursEqual, 0);
}

TEST(ThresholdComparison, OneUnitInTheLastPlaceOfTheThresholdAtMost) {
  struct Case {
    float threshold;
    double volts;
    bool equal;
  };
  const double ulpOfOne = std::ldexp(1.0, -23);
  const double smallest = std::ldexp(1.0, -149);
  const Case cases[] = {
      {1.0f, 1.0, true},
      {1.0f, 1.0 + ulpOfOne, true},
      {1.0f, 1.0 - ulpOfOne, true},
      {1.0f, 1.0 + 2 * ulpOfOne, false},
      {1.0f, 1.0 - 2 * ulpOfOne, false},
      {-8.0f, -8.0 - 8 * ulpOfOne, true},
      {-8.0f, -8.0 - 9 * ulpOfOne, false},
      // The 0.1 V and 0.9 V a host makes from the samples 0.01f and 0.09f.
      {0.1f, 0.01f * 10.0, true},
      {0.9f, 0.09f * 10.0, true},
      {0.0f, 0.0, true},
      {0.0f, -0.0, true},
      {0.0f, smallest, true},
      {0.0f, 2 * smallest, false},
      {0.0f, static_cast<double>(std::numeric_limits<float>::min()), false},
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), true},
      {Inf, Inf, true},
      {Inf, static_cast<double>(std::numeric_limits<float>::max()), false},
      {-Inf, -1.0e300, false},
      {1.0f, Inf, false},
      {Nan, Nan, false},
      {1.0f, std::nan(""), false},
      {Nan, 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsThreshold(c.volts, c.threshold), c.equal)
        << c.volts << " V against " << c.threshold << " V";
  }
}

}  // namespace
}  // namespace vorlanx
