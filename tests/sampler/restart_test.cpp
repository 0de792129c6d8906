// Restarts: "Volts" or "Sampling Method" changing. With no period call pending, streaming starts a
// chain of period calls one period ahead; while running, a restart only clears the sums and swaps
// the routine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "test_signals.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

std::vector<std::int32_t> opcodesOf(const std::vector<HostCall>& calls) {
  std::vector<std::int32_t> opcodes;
  for (const HostCall& call : calls) opcodes.push_back(call.opcode);
  return opcodes;
}

TEST(SamplerRestart, StreamingFromIdleQueuesOneCallOnePeriodAheadAndReportsBool) {
  SamplerHost host;
  host.open();
  host.setVariable(TablePin::SamplingMethod, Method::All);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 10);
  host.runBlocks(1);

  const Delivery start = host.deliveries().back();
  const auto calls = host.callsDuring(start);
  // The present sample read, select, queue one period (one second, until a rate is set) ahead,
  // then the one-shot report on "Bool". Nothing is judged.
  ASSERT_EQ(opcodesOf(calls),
            (std::vector<std::int32_t>{DspHostOpcode::BufferStartClock, DspHostOpcode::SampleClock,
                                       DspHostOpcode::ProcessChanged, DspHostOpcode::SampleClock,
                                       DspHostOpcode::QueueEvent, DspHostOpcode::SetPinState}));
  EXPECT_EQ(calls[2].routineSeen, Routines::accumulate);
  const HostEvent& queued = *calls[4].event;
  EXPECT_EQ(queued.time, 10 + 44100);
  EXPECT_EQ(queued.type, HostEventType::DelayedCall);
  EXPECT_EQ(queued.int1, 0);
  EXPECT_EQ(queued.int2, 0);
  EXPECT_NE(queued.pointer, nullptr);
  EXPECT_EQ(queued.next, nullptr);
  EXPECT_EQ(calls[5].index, DspPinIndex::Bool);
  EXPECT_EQ(calls[5].value, PinState::OneShot);
  EXPECT_EQ(calls[5].pointerAsNumber(), 10);
  EXPECT_EQ(host.reportsOn(DspPinIndex::Bool)[0].value, 0);
  // The chain runs: delivered at 44110, the call is the period routine's, judges and queues its
  // next run one period on.
  host.runThrough(10 + 44100);
  const auto judged = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(judged.size(), 1u);
  EXPECT_EQ(judged[0].clock, 10 + 44100);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{10 + 2 * 44100});
  EXPECT_TRUE(host.sleepRequests().empty());
}

class SamplerRestartBlockSize : public ::testing::TestWithParam<std::int32_t> {};

// Whatever block size the host announces, the first judgement comes one period after the input
// turned streaming.
TEST_P(SamplerRestartBlockSize, FirstCallComesOnePeriodAhead) {
  SamplerHost host({.blockSize = 64, .announcedBlockSize = GetParam()});
  host.open();
  startStreaming(host, Method::End, 100.0f);
  host.runThrough(441);
  const auto queued = host.callsOf(DspHostOpcode::QueueEvent);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].event->time, 441);
  // The call runs there and the chain goes on.
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].clock, 441);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SamplerRestartBlockSize, ::testing::Values(64, 1, 0, -5, 4096),
                         [](const auto& info) {
                           const std::int32_t n = info.param;
                           return "Announced" +
                                  (n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n));
                         });

TEST(SamplerRestart, MethodChangeWhileRunningClearsSumsAndSwapsTheRoutineOnly) {
  SamplerHost host;
  host.open();
  host.signal = [](std::int32_t clock) { return static_cast<float>(clock % 16) / 16.0f; };
  startStreaming(host, Method::All, 100.0f);  // calls at 441, 882
  host.setProperty(TablePin::SamplingMethod, Method::StartEnd, 200);
  host.runThrough(200);

  const auto calls = host.callsDuring(host.deliveries().back());
  // The present sample read, the routine swapped, and the clock read to find the chain's call
  // still pending.
  ASSERT_EQ(opcodesOf(calls),
            (std::vector<std::int32_t>{DspHostOpcode::BufferStartClock, DspHostOpcode::SampleClock,
                                       DspHostOpcode::ProcessChanged, DspHostOpcode::SampleClock}));
  EXPECT_EQ(calls[2].routineSeen, Routines::captureStartTrackEnd);
  // The chain goes on as it was.
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{441});

  // The period ending at 441 is judged from the first and last samples since the change.
  judgeAgainst(host, startEndVolts(host.signal(200), host.signal(440)));
  host.runThrough(441);
  EXPECT_EQ(reportAt(host, 441), 0);
  EXPECT_EQ(host.reportsOn(DspPinIndex::Bool).size(), 1u);
}

TEST(SamplerRestart, StreamingAgainWhileRunningSendsNothingButClearsTheSums) {
  SamplerHost host;
  host.open();
  host.signal = [](std::int32_t clock) { return clock < 200 ? 0.5f : 0.25f; };
  startStreaming(host, Method::All, 100.0f);  // calls at 441, 882
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 200);
  host.runThrough(200);
  // Only the present sample and the clock are read.
  EXPECT_EQ(opcodesOf(host.callsDuring(host.deliveries().back())),
            (std::vector<std::int32_t>{DspHostOpcode::BufferStartClock, DspHostOpcode::SampleClock,
                                       DspHostOpcode::SampleClock}));

  // The period ending at 441 holds only the samples from 200 on.
  judgeAgainst(host, 2.5f);
  host.runThrough(441);
  EXPECT_EQ(reportAt(host, 441), 0);
}

TEST(SamplerRestart, StaticAgainSelectsNothingNewButCountsDownAfresh) {
  SamplerHost host;
  host.open();
  host.setVariable(TablePin::SamplingMethod, Method::End);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 128);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 150);
  host.runBlocks(6);

  const auto& deliveries = host.deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  const auto first = opcodesOf(host.callsDuring(deliveries[0]));
  const auto again = opcodesOf(host.callsDuring(deliveries[1]));
  EXPECT_EQ(std::count(first.begin(), first.end(), DspHostOpcode::ProcessChanged), 1);
  // Read the present sample, judge and report; settleEnd is already selected.
  EXPECT_EQ(again,
            (std::vector<std::int32_t>{DspHostOpcode::BufferStartClock, DspHostOpcode::SampleClock,
                                       DspHostOpcode::SampleClock, DspHostOpcode::SetPinState}));
  // Counting from 128 the sleep would come with the block ending at 192; from 150 it comes with
  // the block ending at 256.
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_EQ(host.sleepRequests()[0].segmentEnd, 256);
}

}  // namespace
}  // namespace vorlanx::test
