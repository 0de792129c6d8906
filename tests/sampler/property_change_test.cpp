// Pin changes that do not restart sampling: comparison settings judge the last voltage again at
// once, a new rate changes the period (at once when that ends the period sooner), and the
// output-side pins start nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

// End, period 441 at 44100, block 64: calls at 441, 882, 1323, ... The first call judges 3 V
// against 5 V in mode "TH or Less", which gives 0; from clock 441 on the input is at 8 V, which the
// call at 882 judges.
struct RunningSampler {
  SamplerHost host;
  RunningSampler() {
    host.open();
    host.setVariable(TablePin::FalseIfMode, 1);
    host.setVariable(TablePin::Threshold, 5.0);
    host.signal = [](std::int32_t clock) { return clock < 441 ? 0.3f : 0.8f; };
    startStreaming(host, Method::End, 100.0f);
    host.runThrough(441);
  }
};

struct ComparisonChange {
  const char* name;
  std::int32_t tablePin;
  double value;
  std::uint8_t result;       // judging the 3 V of the last period
  std::uint8_t resultAt882;  // judging the 8 V of the period from 441 to 882
};

void PrintTo(const ComparisonChange& c, std::ostream* os) { *os << c.name; }

class SamplerComparisonChange : public ::testing::TestWithParam<ComparisonChange> {};

TEST_P(SamplerComparisonChange, JudgesAtOnceWithOneReportAndLeavesTheChain) {
  RunningSampler running;
  SamplerHost& host = running.host;
  ASSERT_EQ(host.value(TablePin::DspToGuiOut), 0);
  ASSERT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{882});

  host.setProperty(GetParam().tablePin, GetParam().value, 600);
  host.runThrough(600);

  const Delivery change = host.deliveries().back();
  ASSERT_EQ(change.event.type, HostEventType::PinState);
  ASSERT_EQ(change.clock, 600);
  const auto calls = host.callsDuring(change);
  std::vector<std::int32_t> opcodes;
  for (const HostCall& call : calls) opcodes.push_back(call.opcode);
  EXPECT_EQ(opcodes,
            (std::vector<std::int32_t>{DspHostOpcode::SampleClock, DspHostOpcode::SetPinState}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].index, DspPinIndex::DspToGuiOut);
  EXPECT_EQ(calls[1].value, PinState::OneShot);
  // Judged, not sampled: the result is that of the last period's 3 V, not of the 8 V the input
  // has now (the cases tell the two apart where they differ), and the chain is untouched.
  EXPECT_EQ(calls[1].pointerAsNumber(), 600);
  EXPECT_EQ(host.value(TablePin::DspToGuiOut), GetParam().result);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{882});

  // The next period call comes at its old time and judges its own period with the new setting:
  // the change left the period's collection alone.
  host.runThrough(882);
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].clock, 882);
  EXPECT_EQ(reports[2].value, GetParam().resultAt882);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SamplerComparisonChange,
    ::testing::Values(ComparisonChange{"Threshold", TablePin::Threshold, 1.0, 1, 1},
                      ComparisonChange{"Mode", TablePin::FalseIfMode, 0, 1, 1},
                      ComparisonChange{"Invert", TablePin::Invert, 1, 1, 0},
                      ComparisonChange{"ThresholdBetween", TablePin::Threshold, 4.0, 0, 1},
                      // Reported even when the result stays as it was.
                      ComparisonChange{"ThresholdSameResult", TablePin::Threshold, 6.0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateChange {
  const char* name;
  std::optional<std::int32_t> staticAt;  // the input turns static here; streams throughout if unset
  std::int32_t changeAt;
  double rateHz;
  std::vector<std::int32_t> reports;  // the clocks of the reports on "DSP 2 GUI - Out" after 441
};

void PrintTo(const RateChange& c, std::ostream* os) { *os << c.name; }

class SamplerRateChange : public ::testing::TestWithParam<RateChange> {};

// A slower rate keeps the pending call at 882, and its periods run from there; a faster one whose
// period ends before 882 starts the chain afresh one new period ahead, and the call at 882 does
// nothing when it comes. Settling or asleep, the call the chain has pending is the one that judges
// once more, the input as it stands, and ends the chain.
TEST_P(SamplerRateChange, AppliesAtOnceWhenTheNewPeriodEndsFirst) {
  const RateChange& c = GetParam();
  RunningSampler running;
  SamplerHost& host = running.host;
  if (c.staticAt) host.changePin(TablePin::Volts, PinState::Static, std::nullopt, *c.staticAt);
  host.setProperty(TablePin::SampleRate, c.rateHz, c.changeAt);
  host.runThrough(2500);

  std::vector<std::int32_t> clocks;
  for (const PinReport& report : host.reportsOn(DspPinIndex::DspToGuiOut)) {
    if (report.clock > 441) clocks.push_back(report.clock);
  }
  EXPECT_EQ(clocks, c.reports);
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    if (delivery.event.time != 882 || std::count(c.reports.begin(), c.reports.end(), 882) != 0)
      continue;
    for (const HostCall& call : host.callsDuring(delivery)) {
      EXPECT_EQ(call.opcode, DspHostOpcode::SampleClock);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SamplerRateChange,
    ::testing::Values(
        // 1102.5 samples a period from 882.
        RateChange{"SlowerWhileStreaming", std::nullopt, 600, 40.0, {882, 1984}},
        // 220.5 samples a period from 600.
        RateChange{"FasterWhileStreaming",
                   std::nullopt,
                   600,
                   200.0,
                   {820, 1041, 1261, 1482, 1702, 1923, 2143, 2364}},
        // 367.5 samples a period from 882.
        RateChange{"FasterWhileStreamingButEndingLater",
                   std::nullopt,
                   600,
                   120.0,
                   {882, 1249, 1617, 1984, 2352}},
        // The settle from 500 ends with the block ending at 576.
        RateChange{"SlowerWhileSettling", 500, 510, 40.0, {500, 882}},
        RateChange{"FasterWhileSettling", 500, 510, 200.0, {500, 730}},
        RateChange{"SlowerAsleep", 500, 700, 40.0, {500, 882}},
        RateChange{"FasterAsleep", 500, 700, 500.0, {500, 788}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerOutputPinChange, StartsNothing) {
  // Ten DSP pins: the host has slots past the sampler's eight.
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming" : "idle");
    SamplerHost host({.pinCount = 10});
    host.open();
    host.signal = [](std::int32_t) { return 0.3f; };
    if (streaming) {
      startStreaming(host, Method::All, 100.0f);
      host.runThrough(441);
    }
    const std::int32_t out = host.value(TablePin::DspToGuiOut);
    const std::size_t sleeps = host.sleepRequests().size();
    const ProcessRoutine routine = host.descriptor()->currentProcess;
    const auto queued = host.queuedCallTimes();
    const std::size_t deliveredBefore = host.deliveries().size();

    struct PinEvent {
      std::intptr_t dspIndex;
      std::int32_t state;
    };
    const PinEvent events[] = {{DspPinIndex::DspToGuiOut, PinState::OneShot},
                               {DspPinIndex::DspToGuiOut, PinState::Streaming},
                               {DspPinIndex::Bool, PinState::OneShot},
                               {DspPinIndex::Bool, PinState::Streaming},
                               {DspPinIndex::Bool, PinState::Static},
                               {8, PinState::Streaming},
                               {9, PinState::OneShot},
                               {1000, PinState::Streaming}};
    for (const PinEvent& e : events) {
      host.queueEvent({clockPlus(host.clock(), 5), HostEventType::PinState, e.state, 0,
                       reinterpret_cast<void*>(e.dspIndex), nullptr});
    }
    host.runBlocks(1);

    const auto& deliveries = host.deliveries();
    ASSERT_EQ(deliveries.size(), deliveredBefore + std::size(events));
    for (std::size_t i = deliveredBefore; i < deliveries.size(); ++i) {
      EXPECT_TRUE(host.callsDuring(deliveries[i]).empty()) << "event " << i - deliveredBefore;
    }
    // Nothing judged, restarted, queued, put to sleep or woken; the last voltage is the one
    // before the events (0 V idle; the held 3 V averaged while streaming).
    EXPECT_EQ(host.value(TablePin::DspToGuiOut), out);
    EXPECT_EQ(host.descriptor()->currentProcess, routine);
    EXPECT_EQ(host.queuedCallTimes(), queued);
    EXPECT_EQ(host.sleepRequests().size(), sleeps);
    EXPECT_TRUE(lastVoltsAre(host, streaming ? voltsOf(0.3f) : 0.0f));
  }
}

}  // namespace
}  // namespace vorlanx::test
