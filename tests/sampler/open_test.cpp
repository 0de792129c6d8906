// What open leaves behind: the state before anything streams, and an instance that refuses to work
// when the host set up too few DSP pins.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>

#include "host/host_opcodes.h"
#include "sampler_probe.h"

namespace vorlanx::test {
namespace {

TEST(SamplerOpen, LeavesTrackEndSelectedAndNothingQueued) {
  DrivingHost host({.sampleRate = 44100.0f});
  host.open();
  ThresholdSampler& sampler = samplerOf(host);

  EXPECT_EQ(sampler.periodSamples, 44100);
  EXPECT_EQ(sampler.hostSampleRate, 44100.0f);
  // The host reads both through the pin table's addresses.
  EXPECT_EQ(*static_cast<std::uint8_t*>(host.variable(TablePin::DspToGuiOut)), 120);
  EXPECT_EQ(*static_cast<std::uint8_t*>(host.variable(TablePin::Bool)), 0);
  EXPECT_EQ(sampler.idle, 1);
  EXPECT_EQ(sampler.volts, 0.0f);
  EXPECT_EQ(sampler.settleCountdown, 0);
  EXPECT_EQ(sampler.startSample, 0.0f);
  EXPECT_EQ(sampler.endSample, 0.0f);
  EXPECT_EQ(sampler.sampleSum, 0.0f);

  EXPECT_EQ(host.descriptor()->currentProcess, Routines::trackEnd);
  const auto changes = host.recorder().callsOf(DspHostOpcode::ProcessChanged);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].routineSeen, Routines::trackEnd);
  // trackEnd is selected before the pins are built.
  ASSERT_GE(host.recorder().calls().size(), 2u);
  EXPECT_EQ(host.recorder().calls()[0].opcode, DspHostOpcode::ProcessChanged);
  EXPECT_EQ(host.recorder().calls()[1].opcode, DspHostOpcode::PinCount);
  EXPECT_EQ(host.recorder().countOf(DspHostOpcode::QueueEvent), 0u);
  EXPECT_EQ(host.recorder().countOf(DspHostOpcode::SetPinState), 0u);
  EXPECT_EQ(host.recorder().countOf(DspHostOpcode::Sleep), 0u);

  // Nothing is judged or queued until a pin reports a change.
  host.runBlocks(8);
  EXPECT_EQ(host.recorder().countOf(DspHostOpcode::QueueEvent), 0u);
  EXPECT_EQ(host.recorder().countOf(DspHostOpcode::SetPinState), 0u);
  EXPECT_EQ(*static_cast<std::uint8_t*>(host.variable(TablePin::DspToGuiOut)), 120);
}

struct PinCountCase {
  std::int32_t pinCount;
  bool inert;
};

void PrintTo(const PinCountCase& c, std::ostream* os) { *os << c.pinCount << " pins"; }

class SamplerPinCount : public ::testing::TestWithParam<PinCountCase> {};

// Every event an instance could be sent: each DSP index with each state and a changed value, and a
// delayed call of the period routine that the instance never asked for.
void sendEverything(DrivingHost& host) {
  host.setVariable(TablePin::SamplingMethod, Method::Start);
  for (std::int32_t state : {PinState::Streaming, PinState::Static, PinState::OneShot}) {
    for (std::int32_t dspIndex = 0; dspIndex < 8; ++dspIndex) {
      host.queueEvent({host.clock(), HostEventType::PinState, state, 0,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)), nullptr});
    }
    host.setProperty(TablePin::Threshold, 0.5);
    host.runBlocks(3);
  }
  host.queueEvent({host.clock(), HostEventType::DelayedCall, 0, 0,
                   reinterpret_cast<void*>(onSamplePeriodRoutine), nullptr});
  host.runBlocks(3);
}

TEST_P(SamplerPinCount, TooFewPinsLeaveTheInstanceInert) {
  DrivingHost host({.pinCount = GetParam().pinCount, .blockSize = 64});
  host.signal = [](std::int32_t) { return 0.7f; };
  host.open();
  const std::size_t changesAtOpen = host.recorder().countOf(DspHostOpcode::ProcessChanged);
  sendEverything(host);

  const auto& recorder = host.recorder();
  if (GetParam().inert) {
    EXPECT_EQ(host.descriptor()->currentProcess, Routines::idle);
    EXPECT_EQ(recorder.countOf(DspHostOpcode::SetPinState), 0u);
    EXPECT_EQ(recorder.countOf(DspHostOpcode::QueueEvent), 0u);
    EXPECT_EQ(recorder.countOf(DspHostOpcode::Sleep), 0u);
    EXPECT_EQ(recorder.countOf(DspHostOpcode::ProcessChanged), changesAtOpen);
    EXPECT_EQ(*static_cast<std::uint8_t*>(host.variable(TablePin::DspToGuiOut)), 120);
  } else {
    // The same events make a working instance stream, judge and queue.
    EXPECT_GT(recorder.countOf(DspHostOpcode::SetPinState), 0u);
    EXPECT_GT(recorder.countOf(DspHostOpcode::QueueEvent), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, SamplerPinCount,
                         ::testing::Values(PinCountCase{0, true}, PinCountCase{1, true},
                                           PinCountCase{3, true}, PinCountCase{7, true},
                                           PinCountCase{8, false}, PinCountCase{10, false}),
                         [](const auto& info) {
                           return "Count" + std::to_string(info.param.pinCount);
                         });

}  // namespace
}  // namespace vorlanx::test
