// The settings with which a patch plays hosts other than the usual one: a start clock other than
// 0, a rate and block size announced apart from the ones it runs with, a start that announces no
// state, and what it does with a sleep request.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/host_event.h"
#include "test_module.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/run_recorder.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

// The announcements and the process calls of the DSP side.
struct Watcher final : CallObserver {
  std::vector<float> ratesAnnounced;
  std::vector<std::int32_t> blockSizesAnnounced;
  std::vector<std::int32_t> processCounts;
  void callBegan(const BoundaryCall& call) noexcept override {
    if (call.side != Side::Dsp) return;
    if (call.kind == CallKind::Dispatch && call.opcode == vorlanx::DspOpcode::SetSampleRate) {
      ratesAnnounced.push_back(call.option);
    }
    if (call.kind == CallKind::Dispatch && call.opcode == vorlanx::DspOpcode::SetBlockSize) {
      blockSizesAnnounced.push_back(call.value);
    }
    if (call.kind == CallKind::Process) processCounts.push_back(call.count);
  }
};

TEST(PatchSettings, StartsAtTheStartClockAndAnnouncesWhatItIsTold) {
  Watcher watcher;
  PatchSettings settings;
  settings.blockSize = 64;
  settings.announcedBlockSize = 4096;
  settings.announcedSampleRate = 0.0f;  // a rate the engine itself refuses
  settings.startClock = 1000;
  settings.observer = &watcher;
  Patch patch(module(), settings);
  RunRecorder recorded(patch);
  patch.run(640);

  EXPECT_EQ(watcher.ratesAnnounced, std::vector<float>{0.0f});
  EXPECT_EQ(watcher.blockSizesAnnounced, std::vector<std::int32_t>{4096});
  ASSERT_FALSE(watcher.processCounts.empty());
  for (std::int32_t count : watcher.processCounts) EXPECT_LE(count, 64);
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
  const Signal signal({Segment::sine(5.0, 300.0, 0.0, Duration{1000.0, true}), Segment::constant(2.0)},
                      44100.0);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  set(patch, "Sample Rate (Hz)", "10");
  patch.run(44100);

  ASSERT_FALSE(recorded.sleepRequests.empty());
  const std::int64_t asleep = recorded.sleepRequests.front();
  EXPECT_EQ(patch.counters().skippedWhileAsleep > 0, c.skipsBlocks);
  EXPECT_EQ(patch.counters().droppedWhileAsleep > 0, c.dropsCalls);
  std::int64_t judgedAsleep = 0;
  for (const PinReport& report : recorded.reports) judgedAsleep += report.hostClock > asleep ? 1 : 0;
  EXPECT_EQ(judgedAsleep, c.dropsCalls ? 0 : 1);
  for (const QueuedEvent& queued : patch.dsp().queue().snapshot()) {
    EXPECT_NE(queued.event.type, vorlanx::HostEventType::DelayedCall);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, PatchSleepRule,
                         ::testing::Values(SleepCase{"Honour", SleepRule::Honour, true, false},
                                           SleepCase{"HonourDroppingCalls", SleepRule::HonourDroppingCalls,
                                                     true, true},
                                           SleepCase{"Ignore", SleepRule::Ignore, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxhost::test
