// The call log: every boundary call kept in the order calls began, results matched to their calls
// through nesting, and copies of what a call points to that outlive the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "call_log.h"
#include "test_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/dsp_instance.h"

namespace vorlanx::test {
namespace {

using vxhost::DspInstance;

using vorlanx::DspHostOpcode;

// The side defaults to DSP, so a test of the GUI side has to name it.
BoundaryCall hostCall(const void* descriptor, std::int32_t opcode, Side side = Side::Dsp) {
  return BoundaryCall::numbered(CallKind::HostCall, side, descriptor, 0, opcode, 0, 0, nullptr,
                                0.0f);
}

BoundaryCall openCall(const void* descriptor) {
  return BoundaryCall::numbered(CallKind::Dispatch, Side::Dsp, descriptor, 0,
                                vorlanx::DspOpcode::Open, 0, 0, nullptr, 0.0f);
}

// A host call that begins, is answered with result and ends.
void answered(CallLog& log, BoundaryCall call, vorlanx::HostResult result) {
  log.callBegan(call);
  // Set only after the begin, as a host answers, so the log can have the result only from the end
  // notice.
  call.result = result;
  log.callEnded(call);
}

// Two routines serve as distinct values for the descriptor's routine word; the tests compare their
// addresses and do not call them.
void VORLANX_CALL routineA(void*, std::int32_t, std::int32_t) noexcept {}
void VORLANX_CALL routineB(void*, std::int32_t, std::int32_t) noexcept {}

TEST(CallLog, MatchesResultsToNestedCallsAndKeepsTheirOrder) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  const BoundaryCall open = openCall(&descriptor);
  // Open takes position 0 and stays on the stack while the two host calls push and pop positions 1
  // and 2, so the last end goes back to entry 0.
  log.callBegan(open);
  answered(log, hostCall(&descriptor, DspHostOpcode::PinCount), 8);
  answered(log, hostCall(&descriptor, DspHostOpcode::SampleClock), 77);
  log.callEnded(open);

  ASSERT_EQ(log.calls().size(), 3u);
  EXPECT_EQ(log.calls()[0].kind, CallKind::Dispatch);
  EXPECT_TRUE(log.calls()[0].ended);
  // The answers differ, so a result written to the wrong entry would show.
  EXPECT_EQ(log.calls()[1].result, 8);
  EXPECT_EQ(log.calls()[2].result, 77);
  // Open is missing from this list because it is a dispatch to the module, not a host call.
  EXPECT_EQ(log.hostOpcodes(),
            (std::vector<std::int32_t>{DspHostOpcode::PinCount, DspHostOpcode::SampleClock}));
  EXPECT_EQ(log.hostCallCount(DspHostOpcode::SampleClock), 1u);
  ASSERT_EQ(log.hostCallsOf(DspHostOpcode::PinCount).size(), 1u);
  EXPECT_EQ(log.hostCallsOf(DspHostOpcode::PinCount)[0].result, 8);
}

TEST(CallLog, CopiesTheEventAndTheRoutineWordDuringTheCall) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  {
    // The event lives only in this block, so the checks further down can pass only on a copy held
    // by the log.
    vorlanx::HostEvent event{110, vorlanx::HostEventType::DelayedCall, 3, 4, &descriptor, nullptr};
    BoundaryCall queued = hostCall(&descriptor, DspHostOpcode::QueueEvent);
    queued.event = &event;
    log.callBegan(queued);
    event.time = -1;  // the module's event is its own again once the call is over
    log.callEnded(queued);
  }
  descriptor.currentProcess = &routineA;
  answered(log, hostCall(&descriptor, DspHostOpcode::ProcessChanged), 0);
  // The word changes after the call has ended; the log must still hold routineA, which it read
  // when the call began.
  descriptor.currentProcess = &routineB;

  ASSERT_EQ(log.calls().size(), 2u);
  const LoggedCall& queued = log.calls()[0];
  ASSERT_TRUE(queued.event.has_value());
  EXPECT_EQ(queued.event->time, 110);
  EXPECT_EQ(queued.event->int1, 3);
  // A routine word is taken for ProcessChanged alone, so a queued event leaves it empty.
  EXPECT_FALSE(queued.routineSeen.has_value());
  ASSERT_TRUE(log.calls()[1].routineSeen.has_value());
  EXPECT_EQ(*log.calls()[1].routineSeen, &routineA);
}

// What the tests read of a run: the calls made during a delivery, the deliveries of one event type,
// the process calls, and host calls of one side, whose opcode numbers the sides share.
TEST(CallLog, TellsTheCallsMadeDuringAnotherAndSortsByKindSideAndEventType) {
  // The log will hold, by position: 0 the delayed delivery, 1 and 2 the host calls inside it, 3
  // the process call, 4 the pin state delivery, 5 the GUI host call.
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  // Only the address is used, as a descriptor for the GUI side; the log stores it without reading
  // through it.
  int gui = 0;
  vorlanx::HostEvent delayed{64, vorlanx::HostEventType::DelayedCall, 0, 0, nullptr, nullptr};
  vorlanx::HostEvent state{0, vorlanx::HostEventType::PinState, 2, 0, nullptr, nullptr};
  BoundaryCall delivery;
  delivery.kind = CallKind::Event;
  delivery.descriptor = &descriptor;
  delivery.clock = 64;
  delivery.event = &delayed;
  log.callBegan(delivery);
  answered(log, hostCall(&descriptor, DspHostOpcode::SetPinState), 0);
  answered(log, hostCall(&descriptor, DspHostOpcode::QueueEvent), 0);
  log.callEnded(delivery);
  BoundaryCall block;
  block.kind = CallKind::Process;
  block.descriptor = &descriptor;
  block.count = 32;
  log.callBegan(block);
  log.callEnded(block);
  // The same call object is used again with another event; entry 0 keeps its own copy of the
  // first, so it is still found as a delayed call.
  delivery.event = &state;
  log.callBegan(delivery);
  log.callEnded(delivery);
  answered(log, hostCall(&gui, DspHostOpcode::QueueEvent, Side::Gui), 0);

  const auto delayedCalls = log.deliveriesOf(vorlanx::HostEventType::DelayedCall);
  ASSERT_EQ(delayedCalls.size(), 1u);
  EXPECT_EQ(delayedCalls[0].event->time, 64);
  // The delivery at 0 ended when the log held three calls, so its range covers positions 1 and 2
  // and stops before the process call.
  const auto inside = log.during(delayedCalls[0]);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0].opcode, DspHostOpcode::SetPinState);
  EXPECT_EQ(inside[1].opcode, DspHostOpcode::QueueEvent);
  const auto stateCalls = log.deliveriesOf(vorlanx::HostEventType::PinState);
  ASSERT_EQ(stateCalls.size(), 1u);
  // This delivery has position 4 and end 5, an empty range, although the GUI call follows at 5.
  EXPECT_TRUE(log.during(stateCalls[0]).empty());
  EXPECT_EQ(log.callsOf(CallKind::Event).size(), 2u);
  ASSERT_EQ(log.callsOf(CallKind::Process).size(), 1u);
  EXPECT_EQ(log.callsOf(CallKind::Process)[0].count, 32);
  // With no side given both QueueEvent calls count, the one at position 2 and the GUI one at 5.
  EXPECT_EQ(log.hostCallsOf(DspHostOpcode::QueueEvent).size(), 2u);
  EXPECT_EQ(log.hostCallsOf(DspHostOpcode::QueueEvent, Side::Dsp).size(), 1u);
  EXPECT_EQ(log.hostCalls(Side::Gui).size(), 1u);
}

TEST(CallLog, OpcodeNumbersOfTheGuiSideAreNotTakenForDspRequests) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  // The word is set, so an empty routineSeen below can come only from the check of the side.
  descriptor.currentProcess = &routineA;
  answered(log, hostCall(&descriptor, DspHostOpcode::ProcessChanged, Side::Gui), 0);
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(log.calls()[0].routineSeen.has_value());
}

TEST(CallLog, ACallUnderWayWhenClearedEndsWithoutAPlace) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  BoundaryCall outer = openCall(&descriptor);
  log.callBegan(outer);
  // Open's stack entry remains but now names no call, and the next call logged takes position 0.
  log.clear();
  answered(log, hostCall(&descriptor, DspHostOpcode::PinCount), 5);
  outer.result = 9;
  // Pops the entry that names no call. Had it still said 0, the 9 would overwrite the 5 of the
  // PinCount call now stored there.
  log.callEnded(outer);
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_EQ(log.calls()[0].result, 5);
  EXPECT_TRUE(log.calls()[0].ended);
  // Clearing is not a loss of memory, so the forgotten call is not counted as dropped.
  EXPECT_EQ(log.dropped(), 0u);
}

TEST(CallLog, WatchesAnInstanceOfTheModule) {
  DspInstance dsp(vxhost::test::module());
  CallLog log;
  dsp.setObserver(&log);
  dsp.readPinLayout();
  // Drops whatever reading the pin layout logged, so that Open is the first entry and the PinCount
  // requests counted are those made during it.
  log.clear();
  dsp.open();
  // Open comes first, the module's requests inside it after, each with the answer it was given.
  ASSERT_GE(log.calls().size(), 2u);
  EXPECT_EQ(log.calls()[0].kind, CallKind::Dispatch);
  EXPECT_EQ(log.calls()[0].opcode, vorlanx::DspOpcode::Open);
  const auto counts = log.hostCallsOf(DspHostOpcode::PinCount);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].result, dsp.pinCountAnswer());
  for (const LoggedCall& c : log.calls()) EXPECT_TRUE(c.ended);
  // The log is declared after the instance and so is destroyed first; detaching it keeps the
  // instance from calling a dead observer as it goes.
  dsp.setObserver(nullptr);
}

}  // namespace
}  // namespace vorlanx::test
