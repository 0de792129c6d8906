// From input voltage to GUI boolean, through the host library and the built module: sampling
// methods, property changes at given times, settling into sleep and waking, and the single chain
// of period calls when the input keeps switching between constant and changing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "call_log.h"
#include "run_recorder.h"
#include "test_module.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

using vorlanx::PinState;
using vorlanx::test::CallLog;
using vorlanx::test::LoggedCall;

constexpr double Rate = 44100.0;
constexpr std::int32_t Block = 64;
constexpr double Period = 1102.5;  // 44100 / 40 Hz

// The clock of the k-th period call of a chain that began at `anchor`.
std::int64_t periodEnd(std::int64_t anchor, std::int64_t k, double period = Period) {
  return anchor + static_cast<std::int64_t>(std::floor(static_cast<double>(k) * period));
}

// The clocks at which the module's period calls were delivered.
std::vector<std::int64_t> delayedCallClocks(const CallLog& calls) {
  std::vector<std::int64_t> clocks;
  for (const LoggedCall& d : calls.deliveriesOf(vorlanx::HostEventType::DelayedCall))
    clocks.push_back(d.clock);
  return clocks;
}

PatchSettings smallBlocks(CallObserver* observer = nullptr) {
  PatchSettings settings;
  settings.blockSize = Block;
  settings.observer = observer;
  return settings;
}

Segment for_(Segment segment, std::int64_t samples) {
  segment.duration = Duration{static_cast<double>(samples), true};
  return segment;
}

// The reports on "DSP 2 GUI - Out" after the start, as clock and value.
std::vector<std::pair<std::int64_t, std::int32_t>> linkReports(const RunRecorder& recorded) {
  std::vector<std::pair<std::int64_t, std::int32_t>> reports;
  for (const PinReport& report : recorded.reports) {
    if (report.row == 0 && report.clock > 0)
      reports.emplace_back(report.clock, report.value.asInt());
  }
  return reports;
}

// The value of "Bool" on the GUI side after the writes caused at each clock.
std::map<std::int64_t, std::uint32_t> boolByClock(const RunRecorder& recorded) {
  std::map<std::int64_t, std::uint32_t> values;
  const std::int32_t boolRow = rowOf(recorded.patch(), "Bool");
  for (const GuiWrite& write : recorded.guiWrites) {
    if (write.row == boolRow) values[write.clock] = write.bits;
  }
  return values;
}

// Changes of "Bool" on the GUI side: the first value and every change after it.
std::vector<std::pair<std::int64_t, std::uint32_t>> boolChanges(const RunRecorder& recorded) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> changes;
  const std::int32_t boolRow = rowOf(recorded.patch(), "Bool");
  for (const GuiWrite& write : recorded.guiWrites) {
    if (write.row != boolRow) continue;
    if (changes.empty() || changes.back().second != write.bits)
      changes.emplace_back(write.clock, write.bits);
  }
  return changes;
}

// What a period's samples come to, by method, computed from the input alone.
double windowVolts(const std::string& method, const std::vector<float>& x, std::int64_t begin,
                   std::int64_t end) {
  const auto at = [&](std::int64_t i) {
    return static_cast<double>(x[static_cast<std::size_t>(i)]);
  };
  if (method == "Start") return at(begin) * 10.0;
  if (method == "End") return at(end - 1) * 10.0;
  if (method == "Start/End") return (at(begin) + at(end - 1)) * 5.0;
  double sum = 0.0;
  for (std::int64_t i = begin; i < end; ++i) sum += at(i);
  return sum * 10.0 / static_cast<double>(end - begin);
}

TEST(VoltageToBool, EachSamplingMethodJudgesItsPeriodAndTheGuiBoolFollows) {
  // A square wave whose edges fall anywhere in the periods, so that first, last, both and all
  // samples of a period often disagree.
  const Signal signal({Segment::square(5.0, 17.0, 0.5)}, Rate);
  const std::int64_t length = 44100;
  std::vector<float> x(static_cast<std::size_t>(length));
  signal.render(0, x.data(), static_cast<std::int32_t>(length));

  std::map<std::string, std::vector<std::int32_t>> judged;
  for (const std::string method : {"Start", "End", "Start/End", "All"}) {
    SCOPED_TRACE(method);
    Patch patch(module(), smallBlocks());
    RunRecorder recorded(patch);
    set(patch, "Sampling Method", method.c_str());
    set(patch, "Output FALSE if ", "TH or Less");
    set(patch, "Threshold (TH)", "1");
    patch.connectInput(rowOf(patch, "Volts"), &signal);
    patch.run(length + 1);

    // Streaming from clock 0: the k-th period ends at floor(k * 1102.5), the 40th at 44100.
    const auto reports = linkReports(recorded);
    const auto bools = boolByClock(recorded);
    ASSERT_EQ(reports.size(), 40u);
    std::int64_t begin = 0;
    for (std::size_t k = 0; k < reports.size(); ++k) {
      const std::int64_t end = periodEnd(0, static_cast<std::int64_t>(k) + 1);
      ASSERT_EQ(reports[k].first, end) << "period " << k;
      const double volts = windowVolts(method, x, begin, end);
      if (std::fabs(volts - 1.0) > 1e-4) {
        const std::int32_t expected = volts > 1.0 ? 1 : 0;
        EXPECT_EQ(reports[k].second, expected) << "period " << k << " at " << volts << " V";
        ASSERT_TRUE(bools.count(end)) << "no Bool write caused at " << end;
        EXPECT_EQ(bools.at(end), static_cast<std::uint32_t>(expected)) << "period " << k;
      }
      judged[method].push_back(reports[k].second);
      begin = end;
    }
  }
  // The four methods see different things in this signal, so the checks above tell them apart.
  EXPECT_NE(judged["Start"], judged["End"]);
  EXPECT_NE(judged["Start"], judged["Start/End"]);
  EXPECT_NE(judged["End"], judged["All"]);
  EXPECT_NE(judged["Start/End"], judged["All"]);
}

TEST(VoltageToBool, PropertyChangesAreJudgedAtTheirClockWithTheNewValue) {
  const Signal signal({Segment::constant(2.0)}, Rate);
  Patch patch(module());
  RunRecorder recorded(patch);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  setAt(patch, 10000, "Threshold (TH)", "2");             // equal: false
  setAt(patch, 20000, "Output FALSE if ", "TH or Less");  // still false
  setAt(patch, 30000, "Invert output", "1");              // inverted: true
  setAt(patch, 40000, "Threshold (TH)", "3");             // below, inverted: true
  setAt(patch, 50000, "Threshold (TH)", "1.5");           // above, inverted: false
  patch.run(60000);

  EXPECT_THAT(linkReports(recorded),
              ::testing::ElementsAre(std::pair<std::int64_t, std::int32_t>{10000, 0},
                                     std::pair<std::int64_t, std::int32_t>{20000, 0},
                                     std::pair<std::int64_t, std::int32_t>{30000, 1},
                                     std::pair<std::int64_t, std::int32_t>{40000, 1},
                                     std::pair<std::int64_t, std::int32_t>{50000, 0}));
  EXPECT_THAT(boolChanges(recorded),
              ::testing::ElementsAre(std::pair<std::int64_t, std::uint32_t>{0, 0},
                                     std::pair<std::int64_t, std::uint32_t>{0, 1},
                                     std::pair<std::int64_t, std::uint32_t>{10000, 0},
                                     std::pair<std::int64_t, std::uint32_t>{30000, 1},
                                     std::pair<std::int64_t, std::uint32_t>{50000, 0}));
  // The input is constant, so the module was asleep at every change, and each woke it.
  int woke = 0;
  for (const HostStateChange& change : recorded.stateChanges) {
    if (change.carriesValue) {
      EXPECT_TRUE(change.wokeInstance) << "at " << change.clock;
      ++woke;
    }
  }
  EXPECT_EQ(woke, 5);
  EXPECT_EQ(patch.property(rowOf(patch, "Threshold (TH)")).asFloat(), 1.5f);
}

TEST(VoltageToBool, AFasterSampleRateAppliesAtOnceAndASlowerOneFromThePendingCall) {
  for (const char* rate : {"100", "20"}) {
    SCOPED_TRACE(rate);
    CallLog calls;
    const Signal signal({Segment::sine(5.0, 3.0, 0.0)}, Rate);
    Patch patch(module(), smallBlocks(&calls));
    RunRecorder recorded(patch);
    patch.connectInput(rowOf(patch, "Volts"), &signal);
    setAt(patch, 20000, "Sample Rate (Hz)", rate);
    patch.run(30000);

    const double newPeriod = std::string(rate) == "100" ? 441.0 : 2205.0;
    std::vector<std::int64_t> expected;
    std::int64_t k = 1;
    for (; periodEnd(0, k) < 20000; ++k) expected.push_back(periodEnd(0, k));
    // 100 Hz: a period from 20000 ends before the call pending at 20947, so the chain starts
    // afresh at 20000 and the call at 20947 does nothing. 20 Hz: the pending call keeps its time,
    // and the new periods run from it.
    const std::int64_t anchor = newPeriod == 441.0 ? 20000 : periodEnd(0, k);
    if (newPeriod != 441.0) expected.push_back(anchor);
    for (std::int64_t j = 1; periodEnd(anchor, j, newPeriod) < 30000; ++j) {
      expected.push_back(periodEnd(anchor, j, newPeriod));
    }
    std::vector<std::int64_t> judged;
    for (const auto& [at, value] : linkReports(recorded)) judged.push_back(at);
    EXPECT_EQ(judged, expected);
    const auto delivered = delayedCallClocks(calls);
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), 20947), 1);
  }
}

TEST(VoltageToBool, ANewMethodWhileStreamingKeepsTheChainAndReportsNothingOnBool) {
  CallLog calls;
  const Signal signal({Segment::sine(5.0, 3.0, 0.0)}, Rate);
  Patch patch(module(), smallBlocks(&calls));
  RunRecorder recorded(patch);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  setAt(patch, 20000, "Sampling Method", "All");
  patch.run(30000);

  std::vector<std::int64_t> expected;
  for (std::int64_t k = 1; periodEnd(0, k) < 30000; ++k) expected.push_back(periodEnd(0, k));
  EXPECT_EQ(delayedCallClocks(calls), expected);
  for (const LoggedCall& post : calls.hostCallsOf(vorlanx::DspHostOpcode::QueueEvent, Side::Dsp)) {
    EXPECT_NE(post.clock, 20000);
  }
  for (const PinReport& report : recorded.reports) {
    if (report.row == rowOf(patch, "Bool")) {
      EXPECT_EQ(report.clock, 0) << "Bool reported at " << report.clock;
    }
  }
}

TEST(VoltageToBool, AConstantStretchSettlesIntoSleepAndStreamingWakesTheModule) {
  CallLog calls;
  const Signal signal({for_(Segment::sine(5.0, 3.0, 0.0), 10000),
                       for_(Segment::constant(2.0), 30000), Segment::sine(5.0, 3.0, 0.0)},
                      Rate);
  Patch patch(module(), smallBlocks(&calls));
  RunRecorder recorded(patch);
  set(patch, "Output FALSE if ", "TH or Less");
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  patch.run(50000);

  // One state event per stretch, however long it lasts.
  std::vector<std::pair<std::int64_t, std::int32_t>> volts;
  for (const HostStateChange& change : recorded.stateChanges) {
    if (change.row == rowOf(patch, "Volts")) volts.emplace_back(change.clock, change.state);
  }
  EXPECT_THAT(volts,
              ::testing::ElementsAre(std::pair<std::int64_t, std::int32_t>{0, PinState::Streaming},
                                     std::pair<std::int64_t, std::int32_t>{10000, PinState::Static},
                                     std::pair<std::int64_t, std::int32_t>{40000,
                                                                           PinState::Streaming}));

  // The present value is judged when the input turns constant: 2 V is above 0 V.
  const auto bools = boolByClock(recorded);
  ASSERT_TRUE(bools.count(10000));
  EXPECT_EQ(bools.at(10000), 1u);

  // After one more block's worth of samples (48 of the block holding 10000, then 64) the module
  // asks to sleep; the period call still queued judges once more, asks again and queues nothing.
  const std::int64_t lastPeriod = periodEnd(0, 10);  // 11025
  ASSERT_GE(recorded.sleepRequests.size(), 2u);
  EXPECT_EQ(recorded.sleepRequests[0], 10112);
  EXPECT_EQ(recorded.sleepRequests[1], lastPeriod);
  for (const LoggedCall& p : calls.callsOf(CallKind::Process)) {
    EXPECT_FALSE(p.clock >= 10112 && p.clock < 40000)
        << "processed at " << p.clock << " while asleep";
  }
  for (std::int64_t clock : delayedCallClocks(calls)) {
    EXPECT_FALSE(clock > lastPeriod && clock < 40000)
        << "period call at " << clock << " while asleep";
  }
  EXPECT_GT(patch.counters().skippedWhileAsleep, 0u);

  // Streaming wakes it: the start is reported on "Bool" and periods resume one period later.
  const HostStateChange& wake = recorded.stateChanges.back();
  EXPECT_EQ(wake.clock, 40000);
  EXPECT_TRUE(wake.wokeInstance);
  bool boolReported = false;
  for (const PinReport& report : recorded.reports) {
    if (report.row == rowOf(patch, "Bool") && report.clock == 40000) boolReported = true;
  }
  EXPECT_TRUE(boolReported);
  const auto periods = delayedCallClocks(calls);
  const auto resumed =
      std::find_if(periods.begin(), periods.end(), [](std::int64_t c) { return c > 40000; });
  ASSERT_NE(resumed, periods.end());
  EXPECT_EQ(*resumed, periodEnd(40000, 1));
  EXPECT_EQ(*(resumed + 1), periodEnd(40000, 2));
}

TEST(VoltageToBool, InputSwitchingFastBetweenConstantAndChangingKeepsOneChainOfPeriods) {
  CallLog calls;
  std::vector<Segment> segments;
  for (int i = 0; i < 40; ++i) {
    segments.push_back(for_(Segment::sine(5.0, 5.0, 1.0), 300));
    segments.push_back(for_(Segment::constant(i % 2 == 0 ? 3.0 : -3.0), 300));
  }
  segments.push_back(Segment::sine(5.0, 5.0, 1.0));
  const Signal signal(std::move(segments), Rate);
  Patch patch(module(), smallBlocks(&calls));
  RunRecorder recorded(patch);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  patch.run(40 * 600 + 5000);

  // Every stretch costs one state event.
  int voltsEvents = 0;
  for (const HostStateChange& change : recorded.stateChanges)
    voltsEvents += change.row == rowOf(patch, "Volts");
  EXPECT_EQ(voltsEvents, 1 + 80);

  // Each stretch of 300 changing samples finds no call pending and starts a chain; its call,
  // a period later, comes in a constant stretch, judges the input as it stands and ends the
  // chain. Streaming again in between, after the module asked to sleep, the call is queued again
  // at its clock, and the copy that comes second does nothing.
  std::vector<std::int64_t> expected;
  for (std::int64_t start = 0; start < 40 * 600; start += 1200)
    expected.push_back(periodEnd(start, 1));
  for (std::int64_t k = 1; periodEnd(40 * 600, k) < 40 * 600 + 5000; ++k) {
    expected.push_back(periodEnd(40 * 600, k));
  }
  std::vector<std::int64_t> judged;
  int idle = 0;
  for (const LoggedCall& d : calls.deliveriesOf(vorlanx::HostEventType::DelayedCall)) {
    int linkReports = 0;  // on DSP pin 0
    int delayedPosts = 0;
    for (const LoggedCall& inside : calls.during(d)) {
      if (inside.opcode == vorlanx::DspHostOpcode::SetPinState && inside.index == 0) ++linkReports;
      if (inside.opcode == vorlanx::DspHostOpcode::QueueEvent && inside.event &&
          inside.event->type == vorlanx::HostEventType::DelayedCall) {
        ++delayedPosts;
      }
    }
    if (linkReports == 0) {
      ++idle;
      EXPECT_EQ(delayedPosts, 0) << "a call that did not judge queued another at " << d.clock;
      continue;
    }
    EXPECT_EQ(linkReports, 1) << "at " << d.clock;
    judged.push_back(d.clock);
  }
  EXPECT_EQ(judged, expected);
  EXPECT_GT(idle, 0);  // the restarts did queue copies of pending calls
  // At the end one call is pending, the chain's.
  int pending = 0;
  for (const QueuedEvent& event : patch.dsp().queue().snapshot()) {
    pending += event.event.type == vorlanx::HostEventType::DelayedCall;
  }
  EXPECT_EQ(pending, 1);
}

}  // namespace
}  // namespace vxhost::test
