// The chain of period calls: each call queues the next one period later, and only the call queued
// last continues it, however often the input stops and starts, whether the host keeps or drops
// the calls of a sleeping instance, and across the wrap of the sample clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "host/host_opcodes.h"
#include "sampler_probe.h"
#include "test_signals.h"

namespace vorlanx::test {
namespace {

constexpr std::int32_t Period = 441;  // 100 Hz at 44100
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

std::vector<std::int32_t> reportClocksAfter(const SamplerHost& host, std::int32_t clock) {
  std::vector<std::int32_t> clocks;
  for (const PinReport& report : host.reportsOn(DspPinIndex::DspToGuiOut)) {
    if (report.clock > clock) clocks.push_back(report.clock);
  }
  return clocks;
}

std::vector<std::int32_t> chainFrom(std::int32_t first, int periods) {
  std::vector<std::int32_t> clocks;
  for (int i = 0; i < periods; ++i) clocks.push_back(clockPlus(first, std::int64_t{i} * Period));
  return clocks;
}

TEST(SamplerChain, OneCallPerPeriodEachQueuingTheNext) {
  SamplerHost host;
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);
  host.runThrough(64 + 9 * Period);
  const auto expected = chainFrom(64, 10);
  EXPECT_EQ(reportClocksAfter(host, 0), expected);
  const auto calls = host.callsOf(DspHostOpcode::QueueEvent);
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[0].event->time, 64);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].event->time, clockPlus(expected[i - 1], Period));
  }
}

struct HostKind {
  const char* name;
  SamplerHostOptions options;
};

void PrintTo(const HostKind& k, std::ostream* os) { *os << k.name; }

bool dropsCalls(const HostKind& k) { return k.options.sleepRule == vxhost::SleepRule::HonourDroppingCalls; }

const HostKind hostKinds[] = {
    {"KeepsCalls", {.sleepRule = vxhost::SleepRule::Honour}},
    {"DropsCallsWhenAsleep", {.sleepRule = vxhost::SleepRule::HonourDroppingCalls}},
    {"IgnoresSleep", {.sleepRule = vxhost::SleepRule::Ignore}},
};

class SamplerChainHost : public ::testing::TestWithParam<HostKind> {};

TEST_P(SamplerChainHost, ManyStopsAndStartsInOnePeriodLeaveOneChain) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 64, 505, 946
  // Within the period from 505 to 946, stop and start again: after 8 samples the settle has not
  // ended, after 90 it has, and the instance is idle when streaming resumes.
  std::int32_t t = 510;
  std::int32_t lastStart = 0;
  for (int i = 0; i < 6; ++i) {
    const std::int32_t gap = i % 2 == 0 ? 8 : 90;
    host.changePin(TablePin::Volts, PinState::Static, std::nullopt, t);
    host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, t + gap);
    lastStart = t + gap;
    t += gap + 10;
  }
  ASSERT_LT(lastStart, 946);
  const std::int32_t first = lastStart + 64;
  host.runThrough(first + 10 * Period);

  // Exactly one report per period from the chain the last start queued, and no other.
  EXPECT_EQ(reportClocksAfter(host, lastStart), chainFrom(first, 11));
}

TEST_P(SamplerChainHost, CallOfAnEarlierSpellDoesNothingAtAll) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 64, 505, 946
  // The settle from 520 ends with the block ending at 640; streaming again at 700 finds the
  // instance idle and starts a chain at 764 while the call at 946 may still be queued.
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 520);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 700);
  host.runThrough(639);  // up to the block ending at 640
  // Idle: the settle ended in the sleep request, and no call of a chain is pending but the one
  // queued at 505 (which a host may drop).
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_EQ(host.sleepRequests()[0].segmentEnd, 640);
  EXPECT_EQ(host.queuedCallTimes(), dropsCalls(GetParam())
                                        ? std::vector<std::int32_t>{}
                                        : std::vector<std::int32_t>{946});
  host.runThrough(764 + 4 * Period);

  EXPECT_EQ(reportClocksAfter(host, 700), chainFrom(764, 5));
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    if (delivery.event.time == 946) {
      // It reads the clock to find that it is not the chain's call, and does nothing else.
      for (const HostCall& call : host.callsDuring(delivery)) {
        EXPECT_EQ(call.opcode, DspHostOpcode::SampleClock);
      }
    }
  }
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{clockPlus(764, 5 * Period)});
}

TEST_P(SamplerChainHost, TwoCallsDueAtOneClockRunOnce) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 64, 505, 946
  // Idle after the settle from 600; streaming again at 882 queues its first call at 946, the
  // very clock of the call queued at 505.
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 600);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 882);
  host.runThrough(946 + 4 * Period);

  EXPECT_EQ(reportClocksAfter(host, 882), chainFrom(946, 5));
  std::size_t queuedAt946 = 0;
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    if (delivery.event.time != 946) continue;
    for (const HostCall& call : host.callsDuring(delivery)) {
      if (call.opcode == DspHostOpcode::QueueEvent) ++queuedAt946;
    }
  }
  EXPECT_EQ(queuedAt946, 1u);
}

TEST_P(SamplerChainHost, TwoCallsDueAtOneClockOfASleepingInstanceRunOnce) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 64, 505, 946
  // As above, two calls are due at 946; but the input turns static again at once, and the settle
  // from 882 has its 64 samples just at 946: both calls find the instance idle.
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 600);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 882);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 882);
  host.runThrough(946 + 4 * Period);

  ASSERT_FALSE(host.sleepRequests().empty());
  // A host that drops the calls of a sleeping instance drops both; otherwise one of them judges
  // once more and the other does nothing.
  const std::size_t expected = dropsCalls(GetParam()) ? 0 : 1;
  EXPECT_EQ(reportClocksAfter(host, 882), std::vector<std::int32_t>(expected, 946));
  EXPECT_TRUE(host.queuedCallTimes().empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, SamplerChainHost, ::testing::ValuesIn(hostKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerChain, DroppedCallOfASleepingInstanceIsReplacedOnTheNextStart) {
  SamplerHost host({.sleepRule = vxhost::SleepRule::HonourDroppingCalls});
  host.open();
  startStreaming(host, Method::All, 100.0f);  // calls at 64, 505, 946
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 520);
  host.runThrough(2000);
  // The host dropped the call at 946 when the instance went to sleep; nothing runs.
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_TRUE(host.queuedCallTimes().empty());
  EXPECT_EQ(reportClocksAfter(host, 520), std::vector<std::int32_t>{});

  const std::int32_t restart = host.clock() + 10;
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, restart);
  host.runThrough(restart + 64 + 3 * Period);
  EXPECT_EQ(reportClocksAfter(host, restart), chainFrom(restart + 64, 4));
}

TEST(SamplerChain, ClockWrapsPastItsLargestValue) {
  const std::int32_t start = Int32Max - 40;
  SamplerHost host({.startClock = start});
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);
  host.runBlocks(1);
  // One block ahead of a clock 40 short of the largest is 23 past the smallest.
  ASSERT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{Int32Min + 23});
  EXPECT_EQ(host.reportsOn(DspPinIndex::Bool)[0].clock, start);

  host.runThrough(clockPlus(Int32Min + 23, 4 * Period));
  EXPECT_EQ(reportClocksAfter(host, Int32Min), chainFrom(Int32Min + 23, 5));
}

TEST(SamplerChain, LongestPeriodWrapsTheNextCallsTime) {
  // 10^6 Hz at the lowest rate: a quotient beyond the 32-bit range, kept at the largest count.
  SamplerHost host({.sampleRate = 1.0e6f});
  host.open();
  startStreaming(host, Method::End, 0.0f);
  host.runThrough(64);
  // The call queued by the one at 64 lies the largest count ahead, which wraps its time.
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{Int32Min + 63});
  EXPECT_EQ(clockPlus(64, Int32Max), Int32Min + 63);
  // That is far ahead, not overdue: nothing more comes for a long while.
  host.runBlocks(100);
  EXPECT_EQ(host.reportsOn(DspPinIndex::DspToGuiOut).size(), 1u);
}

TEST(SamplerChain, ACallPutOffUnderAHugeAnnouncedBlockWaitsAtMost2To20Samples) {
  // A host that rounds call times down to its blocks of 64 delivers each call early and the module
  // puts it off by a block. A host announcing a billion samples per block and running short ones
  // must not hold the judgement back by that billion.
  SamplerHost host({.callTiming = vxhost::CallTiming::TimeAtBlockStart});
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);
  host.runThrough(64 + 2 * Period);
  host.announceBlockSize(1074266173);
  const std::size_t deliveredBefore = host.delayedCallDeliveries().size();
  host.runBlocks(2 * Period / 64 + 2);
  const auto delivered = host.delayedCallDeliveries();
  ASSERT_GT(delivered.size(), deliveredBefore);
  // The last call came early and was put off; it is the one queued.
  const std::int32_t putOffAt = delivered.back().clock;
  ASSERT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{clockPlus(putOffAt, 1 << 20)});

  const std::size_t judged = host.reportsOn(DspPinIndex::DspToGuiOut).size();
  host.runThrough(clockPlus(putOffAt, 1 << 20));
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_EQ(reports.size(), judged + 1);
  EXPECT_EQ(reports.back().clock, clockPlus(putOffAt, 1 << 20));
}

TEST(SamplerChain, ACallRoundedDownMoreThan2To20SamplesIsPutOffToItsDueClock) {
  // Blocks of 2^21 samples and a period of 1.75 blocks: each call is due three quarters of a block
  // into the block after the one it was queued in, and a host that rounds call times down to the
  // start of their block delivers it that far early, further than the module ever puts a call
  // off. Put off to its due clock, it comes at the next block's start.
  constexpr std::int32_t Block = 1 << 21;
  SamplerHost host({.blockSize = Block, .callTiming = vxhost::CallTiming::TimeAtBlockStart});
  host.open();
  host.level = 0.5f;
  startStreaming(host, Method::End, 44100.0f / (1.75f * Block));
  host.runBlocks(8);

  // The first call comes one block after the start, each later one two blocks after the last.
  EXPECT_EQ(reportClocksAfter(host, 0), (std::vector<std::int32_t>{Block, 3 * Block, 5 * Block, 7 * Block}));
  const auto delivered = host.delayedCallDeliveries();
  ASSERT_GE(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].clock, 2 * Block);
  EXPECT_EQ(host.queuedCallTimes().size(), 1u);
}
}  // namespace
}  // namespace vorlanx::test
