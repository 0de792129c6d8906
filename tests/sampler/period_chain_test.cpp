// The chain of period calls: the first comes one period after the input turns streaming, each call
// queues the next one period later, and the chain keeps its grid however often the input stops and
// starts within a period, whether the host keeps or drops the calls of a sleeping instance, and
// across the wrap of the sample clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "test_signals.h"
#include "vorlanx/host_opcodes.h"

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
  host.runThrough(10 * Period);
  const auto expected = chainFrom(Period, 10);
  EXPECT_EQ(reportClocksAfter(host, 0), expected);
  const auto calls = host.callsOf(DspHostOpcode::QueueEvent);
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[0].event->time, Period);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].event->time, clockPlus(expected[i - 1], Period));
  }
}

struct HostKind {
  const char* name;
  SamplerHostOptions options;
};

void PrintTo(const HostKind& k, std::ostream* os) { *os << k.name; }

bool dropsCalls(const HostKind& k) {
  return k.options.sleepRule == vxhost::SleepRule::HonourDroppingCalls;
}

const HostKind hostKinds[] = {
    {"KeepsCalls", {.sleepRule = vxhost::SleepRule::Honour}},
    {"DropsCallsWhenAsleep", {.sleepRule = vxhost::SleepRule::HonourDroppingCalls}},
    {"IgnoresSleep", {.sleepRule = vxhost::SleepRule::Ignore}},
};

class SamplerChainHost : public ::testing::TestWithParam<HostKind> {};

TEST_P(SamplerChainHost, ManyStopsAndStartsInOnePeriodKeepTheChainsGrid) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 441, 882, 1323
  // Within the period from 441 to 882, stop and start again: after 8 samples the settle has not
  // ended, after 90 it has, and the instance asked to sleep before streaming resumes.
  std::int32_t t = 450;
  std::int32_t lastStart = 0;
  for (int i = 0; i < 6; ++i) {
    const std::int32_t gap = i % 2 == 0 ? 8 : 90;
    host.changePin(TablePin::Volts, PinState::Static, std::nullopt, t);
    host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, t + gap);
    lastStart = t + gap;
    t += gap + 10;
  }
  ASSERT_LT(lastStart, 2 * Period);
  host.runThrough(12 * Period);

  // Exactly one report per period, on the grid of the chain the first start began, and no other.
  EXPECT_EQ(reportClocksAfter(host, lastStart), chainFrom(2 * Period, 11));
  // Only the first start began a chain.
  EXPECT_EQ(host.reportsOn(DspPinIndex::Bool).size(), 1u);
}

// Streaming again after the instance asked to sleep, the chain's call is queued once more at its
// clock: a host that drops the calls of a sleeping instance has none left, one that keeps them now
// has two, of which the second finds the chain acted at its clock and does nothing.
TEST_P(SamplerChainHost, TwoCallsDueAtOneClockRunOnce) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 441, 882
  // The settle from 600 ends with the block ending at 704; streaming again at 800.
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 600);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 800);
  host.runThrough(799);
  ASSERT_FALSE(host.sleepRequests().empty());
  host.runThrough(6 * Period);

  EXPECT_EQ(reportClocksAfter(host, 800), chainFrom(2 * Period, 5));
  std::size_t deliveredAt882 = 0;
  std::size_t queuedAt882 = 0;
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    if (delivery.clock != 2 * Period) continue;
    ++deliveredAt882;
    for (const HostCall& call : host.callsDuring(delivery)) {
      if (call.opcode == DspHostOpcode::QueueEvent) ++queuedAt882;
    }
  }
  EXPECT_EQ(deliveredAt882, dropsCalls(GetParam()) ? 1u : 2u);
  EXPECT_EQ(queuedAt882, 1u);
}

TEST_P(SamplerChainHost, TwoCallsDueAtOneClockOfASleepingInstanceJudgeOnce) {
  SamplerHost host(GetParam().options);
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // calls at 441, 882
  // As above, but the input turns static again at once, and the settle from 720 has ended (at
  // 832) before the calls at 882 come: they find the instance asleep.
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 600);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 720);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 720);
  host.runThrough(6 * Period);

  ASSERT_FALSE(host.sleepRequests().empty());
  // A host that drops the calls of a sleeping instance drops both; otherwise one of them judges
  // the input as it stands and the other does nothing.
  const std::size_t expected = dropsCalls(GetParam()) ? 0 : 1;
  EXPECT_EQ(reportClocksAfter(host, 720), std::vector<std::int32_t>(expected, 2 * Period));
  EXPECT_TRUE(host.queuedCallTimes().empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, SamplerChainHost, ::testing::ValuesIn(hostKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerChain, CallOfAnEarlierChainDoesNothingAtAll) {
  SamplerHost host;
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);  // a call at 441
  // A faster rate at 100 starts the chain afresh: 110.25 samples a period from 100, at 210, 320,
  // 430, 541, 651. The call at 441 is left over from the chain that was.
  host.setProperty(TablePin::SampleRate, 400.0f, 100);
  host.runThrough(651);

  EXPECT_EQ(reportClocksAfter(host, 100), (std::vector<std::int32_t>{210, 320, 430, 541, 651}));
  std::size_t leftOver = 0;
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    if (delivery.clock != Period) continue;
    ++leftOver;
    // It reads the clock to find that it is not the chain's call, and does nothing else.
    for (const HostCall& call : host.callsDuring(delivery)) {
      EXPECT_EQ(call.opcode, DspHostOpcode::SampleClock);
    }
  }
  EXPECT_EQ(leftOver, 1u);
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{761});
}

TEST(SamplerChain, DroppedCallOfASleepingInstanceIsReplacedOnTheNextStart) {
  SamplerHost host({.sleepRule = vxhost::SleepRule::HonourDroppingCalls});
  host.open();
  startStreaming(host, Method::All, 100.0f);  // calls at 441, 882
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 520);
  host.runThrough(2000);
  // The host dropped the call at 882 when the instance went to sleep; nothing runs.
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_TRUE(host.queuedCallTimes().empty());
  EXPECT_EQ(reportClocksAfter(host, 520), std::vector<std::int32_t>{});

  // Streaming again long after the call was due: a new chain starts.
  const std::int32_t restart = host.clock() + 10;
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, restart);
  host.runThrough(restart + 4 * Period);
  EXPECT_EQ(reportClocksAfter(host, restart), chainFrom(restart + Period, 4));
  EXPECT_EQ(host.reportsOn(DspPinIndex::Bool).size(), 2u);
}

TEST(SamplerChain, ClockWrapsPastItsLargestValue) {
  const std::int32_t start = Int32Max - 40;
  SamplerHost host({.startClock = start});
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);
  host.runBlocks(1);
  // One period ahead of a clock 40 short of the largest is 400 past the smallest.
  ASSERT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{Int32Min + 400});
  EXPECT_EQ(host.reportsOn(DspPinIndex::Bool)[0].clock, start);

  host.runThrough(clockPlus(Int32Min + 400, 4 * Period));
  EXPECT_EQ(reportClocksAfter(host, Int32Min), chainFrom(Int32Min + 400, 5));
}

TEST(SamplerChain, LongestPeriodWrapsTheNextCallsTime) {
  // 10^6 Hz at the lowest rate: a quotient beyond the 32-bit range, kept at the largest count.
  SamplerHost host({.sampleRate = 1.0e6f});
  host.open();
  host.setProperty(TablePin::SampleRate, 0.0f);
  host.changePin(TablePin::Volts, PinState::Streaming, std::nullopt, 64);
  host.runBlocks(2);
  // The first call lies the largest count ahead of 64, which wraps its time.
  EXPECT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{Int32Min + 63});
  EXPECT_EQ(clockPlus(64, Int32Max), Int32Min + 63);
  // That is far ahead, not overdue: nothing comes for a long while.
  host.runBlocks(100);
  EXPECT_TRUE(host.reportsOn(DspPinIndex::DspToGuiOut).empty());
}

// Samples from one clock to another, wrapping; negative when `to` comes first.
std::int32_t samplesFrom(std::int32_t from, std::int32_t to) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) -
                                   static_cast<std::uint32_t>(from));
}

// A judgement of the chain: the delivery of a period call that reported on "DSP 2 GUI - Out", and
// the clock of the call it queued for the next period, if any.
struct Judgement {
  std::int32_t clock;
  std::optional<std::int32_t> nextDue;
};

std::vector<Judgement> judgementsOf(const SamplerHost& host) {
  std::vector<Judgement> found;
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    bool reported = false;
    std::optional<std::int32_t> queued;
    for (const HostCall& call : host.callsDuring(delivery)) {
      if (call.opcode == DspHostOpcode::SetPinState && call.index == DspPinIndex::DspToGuiOut)
        reported = true;
      if (call.opcode == DspHostOpcode::QueueEvent && call.event) queued = call.event->time;
    }
    if (reported) found.push_back({delivery.clock, queued});
  }
  return found;
}

// Each period after the first judgement is judged once, from its due clock (the time the previous
// judgement queued its call for) to `latest` samples after it.
void expectEachPeriodJudgedWithin(const std::vector<Judgement>& judgements, std::int32_t latest) {
  for (std::size_t i = 1; i < judgements.size(); ++i) {
    ASSERT_TRUE(judgements[i - 1].nextDue.has_value()) << "judgement " << i - 1;
    const std::int64_t past = samplesFrom(*judgements[i - 1].nextDue, judgements[i].clock);
    EXPECT_GE(past, 0) << "judgement " << i << " at " << judgements[i].clock;
    EXPECT_LE(past, latest) << "judgement " << i << " at " << judgements[i].clock;
  }
}

TEST(SamplerChain, UnderAHugeAnnouncedBlockEachPeriodIsJudgedWithin2To20SamplesOfItsDueClock) {
  // A host that rounds call times down to its blocks delivers each call early, and the module
  // holds it back to its period. A host announcing a billion samples per block and running short
  // ones must not hold a judgement back by that billion.
  SamplerHost host({.callTiming = vxhost::CallTiming::TimeAtBlockStart});
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::End, 100.0f);
  host.runThrough(64 + 2 * Period);
  host.announceBlockSize(1074266173);
  const std::size_t before = judgementsOf(host).size();
  host.runBlocks((1 << 20) / 64 + 2 * Period / 64 + 2);

  const auto judgements = judgementsOf(host);
  ASSERT_GE(judgements.size(), before + 1);
  expectEachPeriodJudgedWithin(judgements, 1 << 20);
  // The host did deliver the chain's calls early: some delivery came before the due clock of the
  // period then pending.
  bool early = false;
  for (const Delivery& delivery : host.delayedCallDeliveries()) {
    for (const Judgement& j : judgements) {
      if (j.nextDue && samplesFrom(j.clock, delivery.clock) > 0 &&
          samplesFrom(delivery.clock, *j.nextDue) > 0) {
        early = true;
      }
    }
  }
  EXPECT_TRUE(early);
  // One chain: a single call pending.
  EXPECT_EQ(host.queuedCallTimes().size(), 1u);
}

TEST(SamplerChain, ACallRoundedDownMoreThan2To20SamplesIsJudgedAtItsDueClocksBlock) {
  // Blocks of 2^21 samples and a period of 1.75 blocks (a host rate of 1.75 * 2^21 at one period
  // a second): the calls are due at 1.75, 3.5, 5.25 and 7 blocks. A host that rounds call times
  // down to the start of their block delivers the first three quarters of a block early, further
  // than the module ever puts a call off; each judgement still comes at the start of the block
  // after its due clock, or at the due clock where that starts a block.
  constexpr std::int32_t Block = 1 << 21;
  SamplerHost host({.sampleRate = 1.75f * Block,
                    .blockSize = Block,
                    .callTiming = vxhost::CallTiming::TimeAtBlockStart});
  host.open();
  host.level = 0.5f;
  startStreaming(host, Method::End, 1.0f);
  host.runBlocks(8);

  EXPECT_EQ(reportClocksAfter(host, 0),
            (std::vector<std::int32_t>{2 * Block, 4 * Block, 6 * Block, 7 * Block}));
  const auto judgements = judgementsOf(host);
  ASSERT_EQ(judgements.size(), 4u);
  expectEachPeriodJudgedWithin(judgements, Block);
  const auto delivered = host.delayedCallDeliveries();
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered[0].clock, Block);  // the first call, due at 1.75 blocks
  EXPECT_EQ(host.queuedCallTimes().size(), 1u);
}

}  // namespace
}  // namespace vorlanx::test
