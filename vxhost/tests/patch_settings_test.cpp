// The settings with which a patch plays hosts other than the usual one: a start clock other than
// 0, a rate and block size announced apart from the ones it runs with, a start that announces no
// state, and what it does with a sleep request.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "call_log.h"
#include "run_recorder.h"
#include "test_module.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/host_event.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

// The DSP side's dispatcher calls of one opcode.
std::vector<vorlanx::test::LoggedCall> dispatched(const vorlanx::test::CallLog& calls,
                                                  std::int32_t opcode) {
  std::vector<vorlanx::test::LoggedCall> found;
  for (const auto& call : calls.callsOf(CallKind::Dispatch)) {
    if (call.opcode == opcode) found.push_back(call);
  }
  return found;
}

TEST(PatchSettings, StartsAtTheStartClockAndAnnouncesWhatItIsTold) {
  vorlanx::test::CallLog calls;
  PatchSettings settings;
  settings.blockSize = 64;
  settings.announcedBlockSize = 4096;
  settings.announcedSampleRate = 0.0f;  // a rate the engine itself refuses
  settings.startClock = 1000;
  settings.observer = &calls;
  Patch patch(module(), settings);
  RunRecorder recorded(patch);
  patch.run(640);

  const auto rates = dispatched(calls, vorlanx::DspOpcode::SetSampleRate);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rates[0].option, 0.0f);
  const auto blockSizes = dispatched(calls, vorlanx::DspOpcode::SetBlockSize);
  ASSERT_EQ(blockSizes.size(), 1u);
  EXPECT_EQ(blockSizes[0].value, 4096);
  const auto blocks = calls.callsOf(CallKind::Process);
  ASSERT_FALSE(blocks.empty());
  for (const auto& block : blocks) EXPECT_LE(block.count, 64);
  EXPECT_EQ(patch.clock(), 1640);
  // The start's state events come at the start clock.
  ASSERT_FALSE(recorded.stateChanges.empty());
  for (const HostStateChange& change : recorded.stateChanges) EXPECT_EQ(change.clock, 1000);
  for (const PinReport& report : recorded.reports) EXPECT_GE(report.hostClock, 1000);
}

TEST(PatchSettings, StartWithoutAnnouncingLeavesTheInstanceUntold) {
  PatchSettings settings;
  settings.announceStart = false;
  Patch patch(module(), settings);
  RunRecorder recorded(patch);
  const Signal signal({Segment::sine(5.0, 3.0, 0.0)}, 44100.0);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  patch.run(4096);
  EXPECT_TRUE(recorded.stateChanges.empty());
  EXPECT_TRUE(recorded.reports.empty());
  EXPECT_EQ(patch.counters().eventsDelivered, 0u);

  // A change the caller makes is delivered as usual.
  set(patch, "Threshold (TH)", "1");
  patch.run(64);
  EXPECT_EQ(recorded.stateChanges.size(), 1u);
}

struct SleepCase {
  const char* name;
  SleepRule rule;
  bool skipsBlocks;
  bool dropsCalls;
};

class PatchSleepRule : public ::testing::TestWithParam<SleepCase> {};

// The input streams for a while and then holds: the module asks to sleep with a period call
// still queued, which judges once more while it sleeps unless the host drops it.
TEST_P(PatchSleepRule, AppliesTheRule) {
  const SleepCase& c = GetParam();
  PatchSettings settings;
  settings.blockSize = 64;
  settings.sleepRule = c.rule;
  Patch patch(module(), settings);
  RunRecorder recorded(patch);
  const Signal signal({Segment::sine(5.0, 300.0, 0.0, Duration{1000.0, true}),
                       Segment::constant(2.0)},
                      44100.0);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  set(patch, "Sample Rate (Hz)", "10");
  patch.run(44100);

  ASSERT_FALSE(recorded.sleepRequests.empty());
  const std::int64_t asleep = recorded.sleepRequests.front();
  EXPECT_EQ(patch.counters().skippedWhileAsleep > 0, c.skipsBlocks);
  EXPECT_EQ(patch.counters().droppedWhileAsleep > 0, c.dropsCalls);
  std::int64_t judgedAsleep = 0;
  for (const PinReport& report : recorded.reports)
    judgedAsleep += report.hostClock > asleep ? 1 : 0;
  EXPECT_EQ(judgedAsleep, c.dropsCalls ? 0 : 1);
  for (const QueuedEvent& queued : patch.dsp().queue().snapshot()) {
    EXPECT_NE(queued.event.type, vorlanx::HostEventType::DelayedCall);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, PatchSleepRule,
                         ::testing::Values(SleepCase{"Honour", SleepRule::Honour, true, false},
                                           SleepCase{"HonourDroppingCalls",
                                                     SleepRule::HonourDroppingCalls, true, true},
                                           SleepCase{"Ignore", SleepRule::Ignore, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxhost::test
