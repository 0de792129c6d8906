// What open leaves behind: the state before anything streams, and an instance that refuses to work
// when the host set up too few DSP pins.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "sampler_probe.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

TEST(SamplerOpen, LeavesTrackEndSelectedAndNothingQueued) {
  SamplerHost host({.sampleRate = 44100.0f});
  host.open();

  // The host reads both through the pin table's addresses.
  EXPECT_EQ(host.value(TablePin::DspToGuiOut), 120);
  EXPECT_EQ(host.value(TablePin::Bool), 0);

  EXPECT_EQ(host.descriptor()->currentProcess, Routines::trackEnd);
  const auto changes = host.callsOf(DspHostOpcode::ProcessChanged);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].routineSeen, Routines::trackEnd);
  // trackEnd is selected before the pins are built.
  ASSERT_GE(host.calls().size(), 2u);
  EXPECT_EQ(host.calls()[0].opcode, DspHostOpcode::ProcessChanged);
  EXPECT_EQ(host.calls()[1].opcode, DspHostOpcode::PinCount);
  EXPECT_EQ(host.countOf(DspHostOpcode::QueueEvent), 0u);
  EXPECT_EQ(host.countOf(DspHostOpcode::SetPinState), 0u);
  EXPECT_EQ(host.countOf(DspHostOpcode::Sleep), 0u);

  // Idle: nothing is judged or queued until a pin reports a change.
  host.runBlocks(8);
  EXPECT_EQ(host.countOf(DspHostOpcode::QueueEvent), 0u);
  EXPECT_EQ(host.countOf(DspHostOpcode::SetPinState), 0u);
  EXPECT_EQ(host.value(TablePin::DspToGuiOut), 120);

  // The last voltage is 0 V: a comparison change judges it equal to a threshold of 0 and
  // different from the smallest normal one above.
  EXPECT_TRUE(lastVoltsAre(host, 0.0f));
  EXPECT_FALSE(lastVoltsAre(host, std::numeric_limits<float>::min()));

  // The period is one second of the host's rate: streaming queues the chain's first call 44100
  // samples ahead.
  const std::int32_t start = host.clock();
  host.changePin(TablePin::Volts, PinState::Streaming);
  host.runBlocks(1);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{start + 44100});
}

// The word of the period routine, as a host learns it from the call a working instance queues.
void* periodCallWord() {
  SamplerHost other;
  other.open();
  other.changePin(TablePin::Volts, PinState::Streaming);
  other.runBlocks(1);
  const auto queued = other.callsOf(DspHostOpcode::QueueEvent);
  return queued.empty() ? nullptr : queued[0].event->pointer;
}

struct PinCountCase {
  std::int32_t pinCount;
  bool inert;
};

void PrintTo(const PinCountCase& c, std::ostream* os) { *os << c.pinCount << " pins"; }

class SamplerPinCount : public ::testing::TestWithParam<PinCountCase> {};

// Every event an instance could be sent: each DSP index with each state and a changed value, and a
// delayed call of the period routine that the instance never asked for.
void sendEverything(SamplerHost& host) {
  ASSERT_NE(periodCallWord(), nullptr);
  host.setVariable(TablePin::SamplingMethod, Method::Start);
  for (std::int32_t state : {PinState::Streaming, PinState::Static, PinState::OneShot}) {
    for (std::int32_t dspIndex = 0; dspIndex < 8; ++dspIndex) {
      host.queueEvent({host.clock(), HostEventType::PinState, state, 0,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)), nullptr});
    }
    host.setProperty(TablePin::Threshold, 0.5);
    host.runBlocks(3);
  }
  host.queueEvent({host.clock(), HostEventType::DelayedCall, 0, 0, periodCallWord(), nullptr});
  host.runBlocks(3);
}

TEST_P(SamplerPinCount, TooFewPinsLeaveTheInstanceInert) {
  SamplerHost host({.pinCount = GetParam().pinCount, .blockSize = 64});
  host.signal = [](std::int32_t) { return 0.7f; };
  host.open();
  const std::size_t changesAtOpen = host.countOf(DspHostOpcode::ProcessChanged);
  sendEverything(host);

  const SamplerHost& recorder = host;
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
