// The call log: every boundary call kept in the order calls began, results matched to their calls
// through nesting, and copies of what a call points to that outlive the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/dsp_descriptor.h"
#include "dsp/dsp_opcodes.h"
#include "host/host_opcodes.h"
#include "test_module.h"
#include "vxhost/lib/call_log.h"
#include "vxhost/lib/dsp_instance.h"

namespace vxhost {
namespace {

using vorlanx::DspHostOpcode;

// Builds a call to the host with zero or null for the other arguments; tests that need a result or
// an event set it on the returned object.
BoundaryCall hostCall(const void* descriptor, std::int32_t opcode, Side side = Side::Dsp) {
  return BoundaryCall::numbered(CallKind::HostCall, side, descriptor, 0, opcode, 0, 0, nullptr, 0.0f);
}

// Only the addresses of these two matter, as values for currentProcess; no test here calls them.
void VORLANX_CALL routineA(void*, std::int32_t, std::int32_t) noexcept {}
void VORLANX_CALL routineB(void*, std::int32_t, std::int32_t) noexcept {}

TEST(CallLog, MatchesResultsToNestedCallsAndKeepsTheirOrder) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  BoundaryCall open = BoundaryCall::numbered(CallKind::Dispatch, Side::Dsp, &descriptor, 0,
                                             vorlanx::DspOpcode::Open, 0, 0, nullptr, 0.0f);
  BoundaryCall count = hostCall(&descriptor, DspHostOpcode::PinCount);
  BoundaryCall clock = hostCall(&descriptor, DspHostOpcode::SampleClock);
  // The calls begin as open, count, clock but end as count, clock, open, so a log ordered by
  // endings would put open last.
  log.callBegan(open);
  log.callBegan(count);
  // The result is set after callBegan, so the log has to pick it up in callEnded.
  count.result = 8;
  log.callEnded(count);
  log.callBegan(clock);
  clock.result = 77;
  log.callEnded(clock);
  open.result = 0;
  log.callEnded(open);

  ASSERT_EQ(log.calls().size(), 3u);
  EXPECT_EQ(log.calls()[0].call.kind, CallKind::Dispatch);
  EXPECT_TRUE(log.calls()[0].ended);
  EXPECT_EQ(log.calls()[1].call.result, 8);
  EXPECT_EQ(log.calls()[2].call.result, 77);
  // The Dispatch call is left out: only calls to the host are listed.
  EXPECT_EQ(log.hostOpcodes(), (std::vector<std::int32_t>{DspHostOpcode::PinCount, DspHostOpcode::SampleClock}));
  EXPECT_EQ(log.hostCallCount(DspHostOpcode::SampleClock), 1u);
  ASSERT_EQ(log.hostCallsOf(DspHostOpcode::PinCount).size(), 1u);
  EXPECT_EQ(log.hostCallsOf(DspHostOpcode::PinCount)[0].call.result, 8);
}

TEST(CallLog, CopiesTheEventAndTheRoutineWordDuringTheCall) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  {
    // The event lives only in this inner scope, so a log that kept the pointer would be left with
    // a dangling one when it is read below.
    vorlanx::HostEvent event{110, vorlanx::HostEventType::DelayedCall, 3, 4, &descriptor, nullptr};
    BoundaryCall queued = hostCall(&descriptor, DspHostOpcode::QueueEvent);
    queued.event = &event;
    log.callBegan(queued);
    event.time = -1;  // the module's event is its own again once the call is over
    log.callEnded(queued);
  }
  descriptor.currentProcess = &routineA;
  const BoundaryCall changed = hostCall(&descriptor, DspHostOpcode::ProcessChanged);
  log.callBegan(changed);
  log.callEnded(changed);
  // The word now names another routine, so finding routineA below shows that it was read while the
  // call was under way.
  descriptor.currentProcess = &routineB;

  ASSERT_EQ(log.calls().size(), 2u);
  const LoggedCall& queued = log.calls()[0];
  // The kept call has its pointer cleared; the contents are in the entry's own event. Its time is
  // still 110 although the caller wrote -1 before callEnded, so the copy was made in callBegan.
  EXPECT_EQ(queued.call.event, nullptr);
  ASSERT_TRUE(queued.event.has_value());
  EXPECT_EQ(queued.event->time, 110);
  EXPECT_EQ(queued.event->int1, 3);
  EXPECT_FALSE(queued.routineSeen.has_value());
  ASSERT_TRUE(log.calls()[1].routineSeen.has_value());
  EXPECT_EQ(*log.calls()[1].routineSeen, reinterpret_cast<const void*>(&routineA));
}

TEST(CallLog, OpcodeNumbersOfTheGuiSideAreNotTakenForDspRequests) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  descriptor.currentProcess = &routineA;
  // The opcode number and the descriptor would yield a routine on the Dsp side; here the side
  // alone makes the difference.
  const BoundaryCall gui = hostCall(&descriptor, DspHostOpcode::ProcessChanged, Side::Gui);
  log.callBegan(gui);
  log.callEnded(gui);
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(log.calls()[0].routineSeen.has_value());
}

TEST(CallLog, ACallUnderWayWhenClearedEndsWithoutAPlace) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  BoundaryCall outer = BoundaryCall::numbered(CallKind::Dispatch, Side::Dsp, &descriptor, 0,
                                              vorlanx::DspOpcode::Open, 0, 0, nullptr, 0.0f);
  log.callBegan(outer);
  // The outer call loses its entry here while it is still open. Its later end must not land in the
  // first entry, which by then belongs to inner: the result has to stay 5, not become 9.
  log.clear();
  BoundaryCall inner = hostCall(&descriptor, DspHostOpcode::PinCount);
  log.callBegan(inner);
  inner.result = 5;
  log.callEnded(inner);
  outer.result = 9;
  log.callEnded(outer);
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_EQ(log.calls()[0].call.result, 5);
  EXPECT_TRUE(log.calls()[0].ended);
  // The outer call's end without an entry isn't counted as a dropped call.
  EXPECT_EQ(log.dropped(), 0u);
}

TEST(CallLog, WatchesAnInstanceOfTheModule) {
  DspInstance dsp(test::module());
  CallLog log;
  dsp.setObserver(&log);
  dsp.readPinLayout();
  // Discards what reading the pin layout logged, so that the first entry is the Open call.
  log.clear();
  dsp.open();
  // Open comes first, the module's requests inside it after, each with the answer it was given.
  ASSERT_GE(log.calls().size(), 2u);
  EXPECT_EQ(log.calls()[0].call.kind, CallKind::Dispatch);
  EXPECT_EQ(log.calls()[0].call.opcode, vorlanx::DspOpcode::Open);
  const auto counts = log.hostCallsOf(DspHostOpcode::PinCount);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].call.result, dsp.pinCountAnswer());
  for (const LoggedCall& c : log.calls()) EXPECT_TRUE(c.ended);
  // log is declared after dsp and so destroyed before it; detaching it keeps dsp from calling a
  // dead observer during its own destruction.
  dsp.setObserver(nullptr);
}

}  // namespace
}  // namespace vxhost
