// The voltage each sampling method forms from one period of "Volts".

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "test_signals.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

enum class Formula { Start, End, StartEnd, All };

// The voltage of the period whose samples are at clocks first..last.
float expectedVolts(Formula formula, std::int32_t first, std::int32_t last) {
  switch (formula) {
    case Formula::Start:
      return voltsOf(rampSignal(first));
    case Formula::End:
      return voltsOf(rampSignal(last));
    case Formula::StartEnd:
      return startEndVolts(rampSignal(first), rampSignal(last));
    case Formula::All: {
      const std::vector<float> samples = samplesOf(rampSignal, first, last);
      return meanVolts(serialSum(samples), samples.size());
    }
  }
  return 0.0f;
}

struct MethodCase {
  const char* name;
  std::int16_t method;
  Formula formula;
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class SamplerMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(SamplerMethod, FormsTheVoltageOfEachPeriod) {
  SamplerHost host;  // block 64
  host.open();
  host.signal = rampSignal;
  startStreaming(host, GetParam().method, 100.0f);  // period 441

  // The first period runs from the start of streaming to one period later.
  std::int32_t periodStart = 0;
  std::int32_t call = 441;
  for (int period = 0; period < 5; ++period) {
    SCOPED_TRACE("period ending at " + std::to_string(call));
    judgeAgainst(host, expectedVolts(GetParam().formula, periodStart, call - 1));
    host.runThrough(call);
    EXPECT_EQ(reportAt(host, call), 0);
    periodStart = call;
    call += 441;
  }
  // Periods with different samples gave different voltages, so the formula was really checked.
  EXPECT_NE(expectedVolts(GetParam().formula, 441, 881),
            expectedVolts(GetParam().formula, 882, 1322));
}

INSTANTIATE_TEST_SUITE_P(Methods, SamplerMethod,
                         ::testing::Values(MethodCase{"Start", Method::Start, Formula::Start},
                                           MethodCase{"End", Method::End, Formula::End},
                                           MethodCase{"StartEnd", Method::StartEnd,
                                                      Formula::StartEnd},
                                           MethodCase{"All", Method::All, Formula::All},
                                           // Every value outside the list acts as All.
                                           MethodCase{"Method4", 4, Formula::All},
                                           MethodCase{"Method7", 7, Formula::All},
                                           MethodCase{"MethodMinus1", -1, Formula::All}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerMethodStartEnd, MeanOfQuarterAndThreeQuartersIsFiveVolts) {
  SamplerHost host;
  host.open();
  // The first period runs from 0 to 440.
  host.signal = [](std::int32_t clock) { return clock == 0 ? 0.25f : clock == 440 ? 0.75f : 0.5f; };
  startStreaming(host, Method::StartEnd, 100.0f);
  judgeAgainst(host, 5.0f);
  host.runThrough(441);
  EXPECT_EQ(reportAt(host, 441), 0);
}

TEST(SamplerMethodAll, SumsInDoubleSoThatSmallSamplesCount) {
  // Host rate 6400 at 100 Hz: a period of 64 samples, one block.
  SamplerHost host({.sampleRate = 6400.0f, .blockSize = 64});
  host.open();
  // 1 first, then samples below half a float step of 1: a float sum would round back to 1 after
  // each of them and lose them all.
  const auto signal = [](std::int32_t clock) { return clock == 0 ? 1.0f : 1.0e-8f; };
  host.signal = signal;
  startStreaming(host, Method::All, 100.0f);
  const std::vector<float> samples = samplesOf(signal, 0, 63);
  const float mean = meanVolts(serialSum(samples), samples.size());
  ASSERT_NE(mean, 0.15625f);  // the mean of a float sum
  judgeAgainst(host, mean);
  host.runThrough(64);
  EXPECT_EQ(reportAt(host, 64), 0);
}

struct HeldInput {
  const char* name;
  float sample;
  float sampleRateHz;
};

void PrintTo(const HeldInput& c, std::ostream* os) { *os << c.name; }

class SamplerMethodAllHeld : public ::testing::TestWithParam<HeldInput> {};

TEST_P(SamplerMethodAllHeld, AveragesAHeldInputToItsOwnVoltage) {
  // 10 Hz at 44100: periods of 4410 samples, 441 thousand at 0.1 Hz; blocks of 512.
  SamplerHost host({.sampleRate = 44100.0f, .blockSize = 512});
  host.open();
  const float sample = GetParam().sample;
  host.signal = [sample](std::int32_t) { return sample; };
  host.setVariable(TablePin::Threshold, static_cast<double>(sample) * 10.0);
  startStreaming(host, Method::All, GetParam().sampleRateHz);
  const auto period =
      static_cast<std::int32_t>(44100.0 / static_cast<double>(GetParam().sampleRateHz));
  host.runThrough(3 * period);
  // Every period judges the held voltage equal to the threshold set at it: false in mode Eq to
  // TH=0.
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), 3u);
  for (const PinReport& report : reports) EXPECT_EQ(report.value, 0) << "at " << report.clock;
}

INSTANTIATE_TEST_SUITE_P(Inputs, SamplerMethodAllHeld,
                         ::testing::Values(HeldInput{"OneVoltAt10Hz", 0.1f, 10.0f},
                                           HeldInput{"OneVoltAtATenthOfAHertz", 0.1f, 0.1f},
                                           HeldInput{"MinusThreeVoltsAt40Hz", -0.3f, 40.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// All chosen at the very clock of a period call: the host delivers its own change first, which
// clears the collection, and the call finds no samples. It judges the input as it stands, as Start
// and End do, not the voltage of the period before.
TEST(SamplerMethodAll, PeriodWithoutSamplesJudgesThePresentSample) {
  SamplerHost host;
  host.open();
  host.signal = [](std::int32_t clock) { return clock < 441 ? 0.25f : 0.5f; };
  host.setVariable(TablePin::Threshold, 2.5);
  host.setProperty(TablePin::SamplingMethod, Method::All, 882);
  startStreaming(host, Method::All, 100.0f);
  host.runThrough(441);
  // 2.5 V, equal to the threshold.
  ASSERT_EQ(host.value(TablePin::DspToGuiOut), 0);

  host.setVariable(TablePin::Threshold, 5.0);
  host.runThrough(882);
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].clock, 882);
  EXPECT_EQ(reports[1].value, 0);  // 5 V: the sample at 882
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{1323});

  // The next period has samples again.
  judgeAgainst(host, 5.0f);
  host.runThrough(1323);
  EXPECT_EQ(reportAt(host, 1323), 0);
}

}  // namespace
}  // namespace vorlanx::test
