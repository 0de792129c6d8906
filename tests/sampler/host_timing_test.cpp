// The module under every delivery timing the ABI leaves to the host: delayed calls delivered on
// time, twice, a block late, at the start of the block that holds their time, or a block late
// with the clock of delivery as their time. While "Volts" streams, every timing gives one
// judgement per period: the k-th comes at floor(k * host rate / rate) samples after streaming
// began, plus the host's lateness, and no sleep.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "run_recorder.h"
#include "test_module.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

constexpr std::int32_t Block = 64;
constexpr double Period = 44100.0 / 500.0;  // 88.2 samples
constexpr std::int64_t Blocks = 2000;

struct Lateness {
  std::int64_t least;
  std::int64_t most;
};

// How long after its due clock the host delivers a call that the module then acts on. Rounded
// down to the start of its block, a call comes early and is put off to the next block's start,
// unless it is due at a block's start.
Lateness latenessOf(CallTiming timing) {
  switch (timing) {
    case CallTiming::OneBlockLate:
    case CallTiming::OneBlockLateTimeAtDelivery:
      return {Block, Block};
    case CallTiming::TimeAtBlockStart:
      return {0, Block};
    default:
      return {0, 0};
  }
}

using TimingCase = std::tuple<CallTiming, const char*>;

class HostTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(HostTiming, OneJudgementPerPeriodWhileTheInputStreams) {
  const auto [timing, method] = GetParam();
  PatchSettings settings;
  settings.blockSize = Block;
  settings.callTiming = timing;
  Patch patch(module(), settings);
  RunRecorder recorded(patch);
  const Signal signal({Segment::sine(5.0, 3.0, 0.0)}, 44100.0);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  set(patch, "Sampling Method", method);
  set(patch, "Sample Rate (Hz)", "500");
  patch.run(Blocks * Block);

  // The period judgements: those at clock 0 answer the start's property events.
  std::vector<std::int64_t> judged;
  for (const PinReport& report : recorded.reports) {
    if (report.row == 0 && report.hostClock > 0) judged.push_back(report.hostClock);
  }
  RecordProperty("judgements", static_cast<int>(judged.size()));
  EXPECT_TRUE(recorded.sleepRequests.empty());
  const Lateness lateness = latenessOf(timing);
  const auto due = [](std::size_t k) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(k) * Period));
  };
  for (std::size_t i = 0; i < judged.size(); ++i) {
    const std::int64_t late = judged[i] - due(i + 1);
    ASSERT_GE(late, lateness.least) << "judgement " << i << " at " << judged[i];
    ASSERT_LE(late, lateness.most) << "judgement " << i << " at " << judged[i];
  }
  // No period is missing: every call due early enough to be delivered within the run was.
  const std::int64_t last = Blocks * Block;
  std::size_t expected = 0;
  while (due(expected + 1) + lateness.most < last) ++expected;
  EXPECT_GE(judged.size(), expected);
  EXPECT_GT(judged.size(), 1400u);
}

INSTANTIATE_TEST_SUITE_P(TimingsAndMethods, HostTiming,
                         ::testing::Combine(::testing::ValuesIn(allCallTimings()),
                                            ::testing::Values("Start", "End", "Start/End", "All")),
                         [](const auto& info) {
                           std::string name = std::string(callTimingName(std::get<0>(info.param))) +
                                              "_" + std::get<1>(info.param);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(CallTimingDelivery, PlacesEachCallAsItsHostWould) {
  // Queued at clock 100 during the block from 64, for clock 300; blocks of 64.
  struct Case {
    CallTiming timing;
    std::int64_t requested;
    CallDelivery expected;
  };
  const Case cases[] = {
      {CallTiming::Exact, 300, {300, 300, 1}},
      {CallTiming::Duplicated, 300, {300, 300, 2}},
      {CallTiming::OneBlockLate, 300, {364, 300, 1}},
      {CallTiming::OneBlockLateTimeAtDelivery, 300, {364, 364, 1}},
      {CallTiming::TimeAtBlockStart, 300, {256, 256, 1}},
      // Its block began before the call was queued: the next block's start.
      {CallTiming::TimeAtBlockStart, 120, {128, 128, 1}},
      // A time already past is due at once under every timing but the late ones.
      {CallTiming::Exact, 90, {100, 90, 1}},
      {CallTiming::TimeAtBlockStart, 90, {100, 100, 1}},
      {CallTiming::OneBlockLate, 90, {164, 90, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(callTimingName(c.timing)) + " for " + std::to_string(c.requested));
    const CallDelivery got =
        timedDelivery(c.timing, c.requested, static_cast<std::int32_t>(c.requested), 100, 64, 64);
    EXPECT_EQ(got.due, c.expected.due);
    EXPECT_EQ(got.timeWord, c.expected.timeWord);
    EXPECT_EQ(got.copies, c.expected.copies);
  }
}

}  // namespace
}  // namespace vxhost::test
