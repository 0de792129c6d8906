// "Volts" turning static: the present sample is judged at once, one block's worth of samples is
// collected, and the instance asks to sleep. A period call that comes meanwhile, or while the
// instance sleeps, judges the input as it stands and ends the chain; it must not keep the settle
// routine from ending, nor select a routine that would wake the instance.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "test_signals.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

std::size_t reportsAt(const SamplerHost& host, std::int32_t clock) {
  std::size_t found = 0;
  for (const PinReport& report : host.reportsOn(DspPinIndex::DspToGuiOut)) {
    if (report.clock == clock) ++found;
  }
  return found;
}

struct SettleCase {
  const char* name;
  std::int16_t method;
  std::int32_t sleepAfter;  // the end of the block on which the sleep request comes
  ProcessRoutine settleRoutine;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class SamplerSettle : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SamplerSettle, JudgesThePresentSampleThenSleepsOnTheRightBlock) {
  const SettleCase& c = GetParam();
  SamplerHost host;  // blocks of 64, honours the sleep request
  host.open();
  host.signal = rampSignal;
  startStreaming(host, c.method, 100.0f);  // calls at 441, 882
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 600);
  host.runThrough(800);

  // One judgement of the sample at 600, reported at once.
  EXPECT_EQ(reportsAt(host, 600), 1u);
  EXPECT_EQ(host.reportsOn(DspPinIndex::DspToGuiOut).size(), 2u);  // 441, 600
  // Start ends on its first block (600 to 640); the others once the samples since 600 reach 64,
  // on the block ending at 704.
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_EQ(host.sleepRequests()[0].segmentEnd, c.sleepAfter);
  // The host honoured the request: nothing ran after it.
  const ProcessCall last = host.processCalls().back();
  EXPECT_EQ(clockPlus(last.clock, last.count), c.sleepAfter);

  // Asleep, the queued call judges the input as it stands, asks to sleep again, queues nothing
  // and leaves the settle routine selected: a streaming routine would wake the instance at the
  // next block the host runs and never let it sleep again.
  ASSERT_EQ(host.queuedCallTimes(), std::vector<std::int32_t>{882});
  judgeAgainst(host, voltsOf(rampSignal(882)));
  host.runThrough(882);
  EXPECT_EQ(reportsAt(host, 882), 1u);
  EXPECT_EQ(reportAt(host, 882), 0);
  EXPECT_EQ(host.sleepRequests().size(), 2u);
  EXPECT_FALSE(host.sleepRequests()[1].segmentEnd.has_value());
  EXPECT_TRUE(host.queuedCallTimes().empty());
  EXPECT_EQ(host.descriptor()->currentProcess, c.settleRoutine);

  // A property change wakes the instance; its next blocks end in sleep again.
  host.setProperty(TablePin::Threshold, 1.0);
  host.runBlocks(20);
  EXPECT_EQ(host.reportsOn(DspPinIndex::DspToGuiOut).size(), 4u);
  EXPECT_EQ(host.sleepRequests().size(), 3u);
}

TEST_P(SamplerSettle, JudgesVoltsOfThePresentSample) {
  SamplerHost host;
  host.open();
  host.signal = rampSignal;
  startStreaming(host, GetParam().method, 100.0f);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 600);
  host.runThrough(500);
  judgeAgainst(host, voltsOf(rampSignal(600)));
  host.runThrough(600);
  EXPECT_EQ(reportAt(host, 600), 0);
  // Nothing collected by the settle routine changes the judged voltage before the next call.
  EXPECT_TRUE(lastVoltsAre(host, voltsOf(rampSignal(600))));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SamplerSettle,
    ::testing::Values(SettleCase{"Start", Method::Start, 640, Routines::settleStart},
                      SettleCase{"End", Method::End, 704, Routines::settleEnd},
                      SettleCase{"StartEnd", Method::StartEnd, 704, Routines::settleStartEnd},
                      SettleCase{"All", Method::All, 704, Routines::settleAccumulate}),
    [](const auto& info) { return std::string(info.param.name); });

// A period call delivered right after the restart, before any block: it must leave settleStart
// selected, or the instance would never sleep and its chain would run on.
TEST(SamplerSettlePeriodCall, StartStillSleepsOnItsFirstBlock) {
  SamplerHost host;
  host.open();
  host.signal = rampSignal;
  startStreaming(host, Method::Start, 100.0f);  // calls at 441, 882
  // The host's own change comes before the module's call due at the same clock.
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 441);
  host.runThrough(441);

  EXPECT_EQ(reportsAt(host, 441), 2u);  // the restart's judgement, then the period call's
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_EQ(host.sleepRequests()[0].segmentEnd, 448);
  EXPECT_EQ(host.descriptor()->currentProcess, Routines::settleStart);
  // The call found the input static and ended the chain.
  EXPECT_TRUE(host.queuedCallTimes().empty());
  host.runThrough(882);
  EXPECT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_EQ(reportsAt(host, 882), 0u);
}

// A period call in the middle of the settle, for each method that counts samples.
class SamplerSettlePeriodCallMidway : public ::testing::TestWithParam<std::int16_t> {};

TEST_P(SamplerSettlePeriodCallMidway, SettleRoutineStaysSelectedAndEndsInSleep) {
  SamplerHost host;
  host.open();
  host.signal = rampSignal;
  startStreaming(host, GetParam(), 100.0f);  // calls at 441, 882
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 850);
  host.runThrough(1100);

  const ProcessRoutine settle = GetParam() == Method::End        ? Routines::settleEnd
                                : GetParam() == Method::StartEnd ? Routines::settleStartEnd
                                                                 : Routines::settleAccumulate;
  // Samples since 850: 32 before the call at 882, 46 by 896, 110 by 960.
  for (const ProcessCall& call : host.processCalls()) {
    if (call.clock >= 850) {
      EXPECT_EQ(call.routine, settle) << "at " << call.clock;
    }
  }
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  EXPECT_EQ(host.sleepRequests()[0].segmentEnd, 960);
  EXPECT_EQ(reportsAt(host, 882), 1u);
  // The call judged the input as it stands and ended the chain.
  EXPECT_TRUE(host.queuedCallTimes().empty());
  host.runThrough(1323);
  EXPECT_EQ(host.sleepRequests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Methods, SamplerSettlePeriodCallMidway,
                         ::testing::Values(Method::End, Method::StartEnd, Method::All),
                         [](const auto& info) {
                           return info.param == Method::End        ? std::string("End")
                                  : info.param == Method::StartEnd ? std::string("StartEnd")
                                                                   : std::string("All");
                         });

std::string methodName(std::int16_t method) {
  switch (method) {
    case Method::Start:
      return "Start";
    case Method::End:
      return "End";
    case Method::StartEnd:
      return "StartEnd";
    default:
      return "All";
  }
}

// The input streams for a second, then holds still; at 2 s the threshold changes. The period call
// that comes while the instance sleeps selects no routine, so the change wakes it for one block
// and it sleeps again, whatever the method.
class SamplerSleepAfterChange : public ::testing::TestWithParam<std::int16_t> {};

TEST_P(SamplerSleepAfterChange, APropertyChangeWakesTheInstanceForOneBlockOnly) {
  SamplerHost host({.blockSize = 512});
  host.open();
  host.signal = rampSignal;
  startStreaming(host, GetParam(), 40.0f);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 44100);
  host.setProperty(TablePin::Threshold, 1.0, 2 * 44100);
  host.runThrough(10 * 44100);

  std::size_t processedAfterChange = 0;
  for (const ProcessCall& call : host.processCalls())
    processedAfterChange += call.clock >= 2 * 44100;
  EXPECT_EQ(processedAfterChange, 1u);
  ASSERT_FALSE(host.sleepRequests().empty());
  EXPECT_EQ(host.sleepRequests().back().segmentEnd, (2 * 44100 / 512 + 1) * 512);  // its end
}

INSTANTIATE_TEST_SUITE_P(Methods, SamplerSleepAfterChange,
                         ::testing::Values(Method::Start, Method::End, Method::StartEnd,
                                           Method::All),
                         [](const auto& info) { return methodName(info.param); });

TEST(SamplerSettleCountdown, StopsAtZeroWhenTheHostKeepsCalling) {
  SamplerHost host({.sleepRule = vxhost::SleepRule::Ignore});
  host.open();
  host.setVariable(TablePin::SamplingMethod, Method::End);
  host.changePin(TablePin::Volts, PinState::Static);
  host.runBlocks(50);
  // The settle ended on the first block, and each further block of the ended settle asks again:
  // a countdown gone below 0 would stop asking, or wrap and wait.
  EXPECT_EQ(host.sleepRequests().size(), 50u);

  // A new restart counts a whole block again: 10 samples are left after the rest of this block,
  // whose first 10 samples still ran the ended settle. Events on "Bool", which start nothing,
  // split the next block after 9 and 10 samples: the request comes on the tenth sample.
  const std::int32_t restart = clockPlus(host.clock(), 10);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, restart);
  host.runBlocks(1);
  EXPECT_EQ(host.sleepRequests().size(), 51u);
  const std::int32_t next = host.clock();
  for (std::int32_t split : {9, 10}) {
    host.changePin(TablePin::Bool, PinState::OneShot, std::nullopt, clockPlus(next, split));
  }
  host.runBlocks(1);
  ASSERT_EQ(host.sleepRequests().size(), 53u);
  EXPECT_EQ(host.sleepRequests()[51].segmentEnd, clockPlus(next, 10));
  EXPECT_EQ(host.sleepRequests()[52].segmentEnd, clockPlus(next, 64));
}

class SamplerSettleBlockSize : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SamplerSettleBlockSize, NonPositiveBlockSizeSleepsOnTheFirstBlock) {
  SamplerHost host({.blockSize = 64, .announcedBlockSize = GetParam()});
  host.open();
  host.setVariable(TablePin::SamplingMethod, Method::All);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 10);
  host.runBlocks(3);
  ASSERT_EQ(host.sleepRequests().size(), 1u);
  // Counted down from 0: the settle ends on its first block, and only once.
  EXPECT_EQ(host.sleepRequests()[0].segmentEnd, 64);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SamplerSettleBlockSize, ::testing::Values(0, -5),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("Zero") : std::string("Minus5");
                         });

}  // namespace
}  // namespace vorlanx::test
