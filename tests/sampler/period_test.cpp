// The sample period: "Sample Rate (Hz)" clamped in place, the period in samples taken from the
// host's rate, kept between 1 and the largest 32-bit count, and the periods of a chain keeping to
// the rate asked for over long runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "linked_vorlanx.h"
#include "run_recorder.h"
#include "sampler_probe.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/input_source.h"
#include "vxhost/lib/patch.h"

namespace vorlanx::test {
namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr std::int32_t MaxPeriod = std::numeric_limits<std::int32_t>::max();
constexpr float LowestRate = 0.0001f;

// The period at the lowest rate: the double quotient by the float nearest 0.0001, truncated.
std::int32_t periodAtLowestRate(double hostRate) {
  return static_cast<std::int32_t>(hostRate / static_cast<double>(LowestRate));
}

struct RateCase {
  const char* name;
  float hostRate;
  float chosenRate;
  float storedRate;
  std::int32_t period;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

const RateCase rateCases[] = {
    {"Default40", 44100.0f, 40.0f, 40.0f, 1102},
    {"Highest500", 44100.0f, 500.0f, 500.0f, 88},
    {"Above500BecomesHundred", 44100.0f, 500.5f, 100.0f, 441},
    {"InfinityBecomesHundred", 44100.0f, Inf, 100.0f, 441},
    {"ZeroBecomesLowest", 44100.0f, 0.0f, LowestRate, periodAtLowestRate(44100.0)},
    {"NegativeBecomesLowest", 44100.0f, -5.0f, LowestRate, periodAtLowestRate(44100.0)},
    {"NanBecomesLowest", 44100.0f, Nan, LowestRate, periodAtLowestRate(44100.0)},
    {"MinusInfinityBecomesLowest", 44100.0f, -Inf, LowestRate, periodAtLowestRate(44100.0)},
    {"JustBelowLowestBecomesLowest", 44100.0f, std::nextafter(LowestRate, 0.0f), LowestRate,
     periodAtLowestRate(44100.0)},
    {"LowestStays", 44100.0f, LowestRate, LowestRate, periodAtLowestRate(44100.0)},
    // The float nearest 0.1 lies just above it, so the quotient falls just short of 441000.
    {"PointOneFallsShort", 44100.0f, 0.1f, 0.1f, 440999},
    // A quotient below 1 gives 1, one beyond the 32-bit range gives the largest count.
    {"HostRateBelowChosenRate", 100.0f, 400.0f, 400.0f, 1},
    {"HostRateJustBelowChosenRate", 399.0f, 400.0f, 400.0f, 1},
    {"HugeHostRateAtLowestRate", 1.0e6f, 0.0f, LowestRate, MaxPeriod},
    {"InfiniteHostRate", Inf, 40.0f, 40.0f, MaxPeriod},
    {"LargestInRangeAtLowestRate", 200000.0f, 0.0f, LowestRate, periodAtLowestRate(200000.0)},
    {"HostRateZero", 0.0f, 40.0f, 40.0f, 1},
    {"HostRateNan", Nan, 40.0f, 40.0f, 1},
};

class SamplerRate : public ::testing::TestWithParam<RateCase> {};

// The period as a host sees it: "Volts" starts to stream, and the chain's first call is queued one
// period later; the difference wraps like the clock.
std::int32_t periodSeen(SamplerHost& host) {
  const std::int32_t start = host.clock();
  host.changePin(TablePin::Volts, PinState::Streaming);
  host.runBlocks(1);
  const auto calls = host.callsOf(DspHostOpcode::QueueEvent);
  if (calls.empty()) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(calls[0].event->time) -
                                   static_cast<std::uint32_t>(start));
}

TEST_P(SamplerRate, ClampsTheRateAndSetsThePeriod) {
  const RateCase& c = GetParam();
  SamplerHost host({.sampleRate = c.hostRate});
  host.open();
  host.setProperty(TablePin::SampleRate, c.chosenRate);
  host.runBlocks(1);

  // Clamped in place: the host reads the stored rate back from the bound variable.
  EXPECT_EQ(*static_cast<float*>(host.variable(TablePin::SampleRate)), c.storedRate);
  // A new period queues nothing, judges nothing and reports nothing.
  EXPECT_EQ(host.countOf(DspHostOpcode::QueueEvent), 0u);
  EXPECT_EQ(host.countOf(DspHostOpcode::SetPinState), 0u);
  EXPECT_EQ(periodSeen(host), c.period);
}

INSTANTIATE_TEST_SUITE_P(Rates, SamplerRate, ::testing::ValuesIn(rateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerRate, LowestRatePeriodIsALittleOver441Million) {
  // The expected value above is computed, so pin down what it must come to.
  EXPECT_GT(periodAtLowestRate(44100.0), 441000000);
  EXPECT_LT(periodAtLowestRate(44100.0), 441000100);
}

struct OpenCase {
  const char* name;
  float hostRate;
  std::int32_t period;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase openCases[] = {
    {"Rate44100", 44100.0f, 44100},
    {"FractionTruncated", 48000.9f, 48000},
    {"Zero", 0.0f, 1},
    {"BelowOne", 0.5f, 1},
    {"Negative", -44100.0f, 1},
    {"Nan", Nan, 1},
    {"BeyondRange", 3.0e9f, MaxPeriod},
    {"Infinite", Inf, MaxPeriod},
};

class SamplerOpenPeriod : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SamplerOpenPeriod, OneSecondOfSamplesKeptInRange) {
  SamplerHost host({.sampleRate = GetParam().hostRate});
  host.open();
  EXPECT_EQ(periodSeen(host), GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(HostRates, SamplerOpenPeriod, ::testing::ValuesIn(openCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The period is what the chain of calls is spaced by, down to its smallest value.
TEST(SamplerRate, ShortestPeriodQueuesOneSampleAhead) {
  SamplerHost host({.sampleRate = 100.0f, .blockSize = 16});
  host.open();
  startStreaming(host, Method::End, 400.0f);
  host.runBlocks(4);
  const auto calls = host.callsOf(DspHostOpcode::QueueEvent);
  ASSERT_GE(calls.size(), 3u);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].event->time, clockPlus(calls[i - 1].event->time, 1));
  }
}

// An input that streams silence from the start and never changes its state.
class StreamingSilence final : public vxhost::InputSource {
 public:
  void render(std::int64_t, float* out, std::int32_t count) const noexcept override {
    std::fill(out, out + count, 0.0f);
  }
  std::int32_t initialState() const noexcept override { return PinState::Streaming; }
  vxhost::StreamChange nextChange(std::int64_t) const noexcept override { return {}; }
};

struct GridCase {
  const char* name;
  float hostRate;
  float rate;
  std::int64_t seconds;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class SamplerPeriodGrid : public ::testing::TestWithParam<GridCase> {};

// The k-th call of a chain comes at floor(k * host rate / rate) samples after it began: rounding
// each period on its own would run 450 Hz at 8 kHz at 470.6 Hz, 440 Hz at 22.05 kHz at 441 Hz,
// and give 144,065 calls in an hour of 40 Hz at 44.1 kHz.
TEST_P(SamplerPeriodGrid, TheKthCallComesAtTheKthMultipleOfThePeriodRoundedDown) {
  const GridCase& c = GetParam();
  vxhost::PatchSettings settings;
  settings.sampleRate = c.hostRate;
  settings.blockSize = 4096;
  vxhost::Patch patch(linkedVorlanx(), settings);
  vxhost::RunRecorder recorded(patch);
  const StreamingSilence silence;
  patch.connectInput(TablePin::Volts, &silence);
  patch.setProperty(TablePin::SampleRate, vxhost::PinValue::ofFloat(c.rate));
  const std::int64_t length = c.seconds * static_cast<std::int64_t>(c.hostRate);
  patch.run(length + 1);

  const double period = static_cast<double>(c.hostRate) / static_cast<double>(c.rate);
  std::int64_t k = 0;
  for (const vxhost::PinReport& report : recorded.reports) {
    if (report.row != TablePin::DspToGuiOut || report.hostClock == 0) continue;
    ++k;
    ASSERT_EQ(report.hostClock,
              static_cast<std::int64_t>(std::floor(static_cast<double>(k) * period)))
        << "call " << k;
  }
  EXPECT_EQ(k, static_cast<std::int64_t>(static_cast<double>(c.seconds) * c.rate));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SamplerPeriodGrid,
    ::testing::Values(GridCase{"At450HzFor10MinutesAt8kHz", 8000.0f, 450.0f, 600},
                      GridCase{"At440HzFor1MinuteAt22050Hz", 22050.0f, 440.0f, 60},
                      GridCase{"At40HzForAnHourAt44100Hz", 44100.0f, 40.0f, 3600},
                      GridCase{"At3HzFor10MinutesAt192kHz", 192000.0f, 3.0f, 600}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlanx::test
