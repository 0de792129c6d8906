// Every restart starts from the present sample of "Volts". A period call can come before any block
// of the new situation: the call still queued when the input turns static, or one due at the very
// clock of a change of method. It must judge the input as it is, not a sample kept from a period
// that was streaming or from an earlier spell of the method.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"

namespace vorlanx::test {
namespace {

// Period 441 (100 Hz at 44100), blocks of 64: period calls at 441, 882, 1323, 1764, 2205, ...
constexpr std::int32_t Period = 441;
constexpr std::int32_t FirstCall = Period;

const struct MethodCase {
  const char* name;
  std::int16_t method;
} methods[] = {{"Start", Method::Start},
               {"End", Method::End},
               {"StartEnd", Method::StartEnd},
               {"All", Method::All}};

// A square between 2 V and 0 V whose level flips with every period: periods starting at 0, 882,
// 1764 start at 2 V, those starting at 441, 1323, 2205 at 0 V.
float squareByPeriod(std::int32_t clock) { return (clock / Period) % 2 == 0 ? 0.2f : 0.0f; }

struct HeldLevel {
  const char* name;
  float sample;
  std::int32_t staticAt;  // inside a period whose first sample lies on the other side of 1 V
  std::int32_t expected;  // in mode "TH or Less" at 1 V
};

const HeldLevel levels[] = {{"BelowAfterHigh", 0.05f, 2000, 0}, {"AboveAfterLow", 0.15f, 2500, 1}};

const struct HostCase {
  const char* name;
  vxhost::SleepRule sleepRule;
} hosts[] = {{"Sleepy", vxhost::SleepRule::Honour}, {"KeepsCalling", vxhost::SleepRule::Ignore}};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const HeldLevel& c, std::ostream* os) { *os << c.name; }
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

using HeldParam = std::tuple<MethodCase, HeldLevel, HostCase>;

class SamplerHeldInput : public ::testing::TestWithParam<HeldParam> {};

TEST_P(SamplerHeldInput, EveryJudgementFromTheTurnOnMatchesTheHeldValue) {
  const auto& [method, level, hostCase] = GetParam();
  SamplerHost host({.sleepRule = hostCase.sleepRule});
  host.open();
  host.setVariable(TablePin::FalseIfMode, 1);
  host.setVariable(TablePin::Threshold, 1.0);
  const float held = level.sample;
  const std::int32_t staticAt = level.staticAt;
  host.signal = [held, staticAt](std::int32_t clock) {
    return clock < staticAt ? squareByPeriod(clock) : held;
  };
  startStreaming(host, method.method, 100.0f);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, staticAt);
  host.runThrough(staticAt + 20 * Period);

  std::vector<PinReport> after;
  for (const PinReport& report : host.reportsOn(DspPinIndex::DspToGuiOut)) {
    if (report.clock >= staticAt) after.push_back(report);
  }
  // The judgement at the turn, and the one of the call that was pending; then the chain ends.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].clock, staticAt);
  for (const PinReport& report : after)
    EXPECT_EQ(report.value, level.expected) << "at " << report.clock;
  ASSERT_FALSE(host.sleepRequests().empty());
  EXPECT_GE(host.sleepRequests().back().clock, after.back().clock);
  EXPECT_EQ(host.value(TablePin::DspToGuiOut), level.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SamplerHeldInput,
                         ::testing::Combine(::testing::ValuesIn(methods),
                                            ::testing::ValuesIn(levels),
                                            ::testing::ValuesIn(hosts)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name + "_" + std::get<2>(info.param).name;
                         });

class SamplerMethodChangeAtPeriodCall : public ::testing::TestWithParam<MethodCase> {};

TEST_P(SamplerMethodChangeAtPeriodCall, JudgesThePresentInputNotASampleLeftFromOpen) {
  SamplerHost host;
  host.open();
  host.setVariable(TablePin::FalseIfMode, 1);
  // Between 4.5 V and 5.5 V, always above the threshold of 0 V.
  host.signal = [](std::int32_t clock) {
    return static_cast<float>(0.5 + 0.05 * std::sin(static_cast<double>(clock) * 0.01));
  };
  // Streams under a method that keeps neither the first nor the last sample of a period, then
  // changes at the very clock of the third period call, before that call is delivered.
  const std::int16_t before = GetParam().method == Method::All ? Method::End : Method::All;
  startStreaming(host, before, 100.0f);
  const std::int32_t callClock = FirstCall + 2 * Period;
  host.setProperty(TablePin::SamplingMethod, GetParam().method, callClock);
  host.runThrough(callClock + 3 * Period);

  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_GE(reports.size(), 5u);
  bool judgedAtChange = false;
  for (const PinReport& report : reports) {
    EXPECT_EQ(report.value, 1) << "at " << report.clock;
    judgedAtChange = judgedAtChange || report.clock == callClock;
  }
  EXPECT_TRUE(judgedAtChange);
}

INSTANTIATE_TEST_SUITE_P(Methods, SamplerMethodChangeAtPeriodCall, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlanx::test
