// How a voltage is judged against "Threshold (TH)": the two comparison modes, out-of-list modes,
// NaN on either side, and "Invert output".

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"

namespace vorlanx::test {
namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();

struct Comparison {
  const char* name;
  std::int16_t mode;
  float sample;  // the input's present sample; the voltage is ten times it
  float threshold;
  std::uint8_t result;  // without inversion
};

// 0.25 is 2.5 V exactly, so "equal" is exact there.
const Comparison comparisons[] = {
    {"EqualMode0", 0, 0.25f, 2.5f, 0},
    {"AboveMode0", 0, 0.25f, 2.0f, 1},
    {"BelowMode0", 0, 0.25f, 3.0f, 1},
    {"NanVoltsMode0", 0, Nan, 2.5f, 0},
    {"NanThresholdMode0", 0, 0.25f, Nan, 0},
    {"MinusZeroEqualsZeroMode0", 0, -0.0f, 0.0f, 0},
    {"EqualMode1", 1, 0.25f, 2.5f, 0},
    {"AboveMode1", 1, 0.25f, 2.0f, 1},
    {"BelowMode1", 1, 0.25f, 3.0f, 0},
    {"NanVoltsMode1", 1, Nan, 2.5f, 0},
    {"NanThresholdMode1", 1, 0.25f, Nan, 0},
    // Modes outside the list act as "Eq to TH=0": below is true, unlike mode 1.
    {"EqualMode2", 2, 0.25f, 2.5f, 0},
    {"BelowMode2", 2, 0.25f, 3.0f, 1},
    {"AboveMode2", 2, 0.25f, 2.0f, 1},
    {"EqualModeMinus1", -1, 0.25f, 2.5f, 0},
    {"BelowModeMinus1", -1, 0.25f, 3.0f, 1},
    {"BelowMode100", 100, 0.25f, 3.0f, 1},
    // The samples a host makes of 0.1 V and 0.9 V, ten times which is not the float nearest
    // either: equal all the same.
    {"HostsTenthOfAVoltEqualMode0", 0, 0.01f, 0.1f, 0},
    {"HostsNineTenthsOfAVoltEqualMode1", 1, 0.09f, 0.9f, 0},
    {"JustAboveTheTenthOfAVoltMode1", 1, 0.01f, 0.0999f, 1},
};

struct JudgementCase {
  Comparison comparison;
  std::uint8_t invert;
  std::uint8_t expected;
};

void PrintTo(const JudgementCase& c, std::ostream* os) {
  *os << c.comparison.name << ", invert " << int{c.invert};
}

std::vector<JudgementCase> judgementCases() {
  std::vector<JudgementCase> cases;
  for (const Comparison& c : comparisons) {
    // Any value other than 0 inverts.
    for (std::uint8_t invert : std::initializer_list<std::uint8_t>{0, 1, 255}) {
      cases.push_back(
          {c, invert, static_cast<std::uint8_t>(invert != 0 ? 1 - c.result : c.result)});
    }
  }
  return cases;
}

class SamplerJudgement : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(SamplerJudgement, StaticInputIsJudgedAndReported) {
  const JudgementCase& c = GetParam();
  SamplerHost host;
  host.open();
  host.setVariable(TablePin::FalseIfMode, c.comparison.mode);
  host.setVariable(TablePin::Invert, c.invert);
  host.setVariable(TablePin::Threshold, c.comparison.threshold);
  host.signal = [&](std::int32_t) { return c.comparison.sample; };
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 10);
  host.runBlocks(1);

  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].value, c.expected);
  EXPECT_EQ(reports[0].state, PinState::OneShot);
  EXPECT_EQ(reports[0].clock, 10);
  EXPECT_EQ(host.value(TablePin::DspToGuiOut), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SamplerJudgement, ::testing::ValuesIn(judgementCases()),
                         [](const auto& info) {
                           return std::string(info.param.comparison.name) + "Invert" +
                                  std::to_string(info.param.invert);
                         });

}  // namespace
}  // namespace vorlanx::test
