// Pin changes that do not restart sampling: comparison settings judge the last voltage again at
// once, a new rate only changes the period, and the output-side pins start nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/host_opcodes.h"
#include "sampler_probe.h"

namespace vorlanx::test {
namespace {

// End, period 441 at 44100, block 64: calls at 64, 505, 946, ... The first call judges
// 3.0000001 V against 5 V in mode "TH or Less", which gives 0.
struct RunningSampler {
  DrivingHost host;
  RunningSampler() {
    host.open();
    host.setVariable(TablePin::FalseIfMode, 1);
    host.setVariable(TablePin::Threshold, 5.0);
    host.signal = [](std::int32_t) { return 0.3f; };
    startStreaming(host, Method::End, 100.0f);
    host.runThrough(64);
  }
};

struct ComparisonChange {
  const char* name;
  std::int32_t tablePin;
  double value;
  std::uint8_t result;
};

void PrintTo(const ComparisonChange& c, std::ostream* os) { *os << c.name; }

class SamplerComparisonChange : public ::testing::TestWithParam<ComparisonChange> {};

TEST_P(SamplerComparisonChange, JudgesAtOnceWithOneReportAndLeavesTheChain) {
  RunningSampler running;
  DrivingHost& host = running.host;
  ThresholdSampler& sampler = samplerOf(host);
  ASSERT_EQ(sampler.outValue, 0);
  ASSERT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{505});
  const float voltsBefore = sampler.volts;
  const float endBefore = sampler.endSample;

  host.setProperty(GetParam().tablePin, GetParam().value, 200);
  host.runThrough(200);

  const Delivery& change = host.deliveries().back();
  ASSERT_EQ(change.event.type, HostEventType::PinState);
  ASSERT_EQ(change.clock, 200);
  const auto calls = host.callsDuring(change);
  std::vector<std::int32_t> opcodes;
  for (const HostCall& call : calls) opcodes.push_back(call.opcode);
  EXPECT_EQ(opcodes, (std::vector<std::int32_t>{DspHostOpcode::SampleClock,
                                                 DspHostOpcode::SetPinState}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].index, DspPinIndex::DspToGuiOut);
  EXPECT_EQ(calls[1].value, PinState::OneShot);
  EXPECT_EQ(calls[1].pointerAsNumber(), 200);
  EXPECT_EQ(sampler.outValue, GetParam().result);
  // Judged, not sampled: the stored voltage is the one judged, and the chain is untouched.
  EXPECT_EQ(sampler.volts, voltsBefore);
  EXPECT_EQ(sampler.endSample, endBefore);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{505});

  // The next period call comes at its old time and judges with the new setting.
  host.runThrough(505);
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].clock, 505);
  EXPECT_EQ(reports[2].value, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Settings, SamplerComparisonChange,
                         ::testing::Values(
                             ComparisonChange{"Threshold", TablePin::Threshold, 1.0, 1},
                             ComparisonChange{"Mode", TablePin::FalseIfMode, 0, 1},
                             ComparisonChange{"Invert", TablePin::Invert, 1, 1},
                             // Reported even when the result stays as it was.
                             ComparisonChange{"ThresholdSameResult", TablePin::Threshold, 6.0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerRateChange, KeepsTheQueuedCallAndAppliesFromTheNext) {
  RunningSampler running;
  DrivingHost& host = running.host;
  host.setProperty(TablePin::SampleRate, 40.0, 200);
  host.runThrough(200);

  EXPECT_TRUE(host.callsDuring(host.deliveries().back()).empty());
  EXPECT_EQ(samplerOf(host).periodSamples, 1102);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{505});
  host.runThrough(505);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{505 + 1102});
}

TEST(SamplerOutputPinChange, StartsNothing) {
  // Ten DSP pins: the host has slots past the sampler's eight.
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming" : "idle");
    DrivingHost host({.pinCount = 10});
    host.open();
    host.signal = [](std::int32_t) { return 0.3f; };
    if (streaming) {
      startStreaming(host, Method::All, 100.0f);
      host.runThrough(64);
    }
    ThresholdSampler& sampler = samplerOf(host);
    const float volts = sampler.volts;
    const std::uint8_t out = sampler.outValue;
    const std::uint8_t idle = sampler.idle;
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
    EXPECT_EQ(sampler.volts, volts);
    EXPECT_EQ(sampler.outValue, out);
    EXPECT_EQ(sampler.idle, idle);
    EXPECT_EQ(host.descriptor()->currentProcess, routine);
    EXPECT_EQ(host.queuedCallTimes(), queued);
  }
}

}  // namespace
}  // namespace vorlanx::test
