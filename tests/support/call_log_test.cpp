// The call log: every boundary call kept in the order calls began, results matched to their calls
// through nesting, and copies of what a call points to that outlive the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "call_log.h"
#include "test_module.h"
#include "vxhost/lib/dsp_instance.h"

namespace vorlanx::test {
namespace {

using vxhost::DspInstance;

using vorlanx::DspHostOpcode;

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
  call.result = result;
  log.callEnded(call);
}

void VORLANX_CALL routineA(void*, std::int32_t, std::int32_t) noexcept {}
void VORLANX_CALL routineB(void*, std::int32_t, std::int32_t) noexcept {}

TEST(CallLog, MatchesResultsToNestedCallsAndKeepsTheirOrder) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  const BoundaryCall open = openCall(&descriptor);
  log.callBegan(open);
  answered(log, hostCall(&descriptor, DspHostOpcode::PinCount), 8);
  answered(log, hostCall(&descriptor, DspHostOpcode::SampleClock), 77);
  log.callEnded(open);

  ASSERT_EQ(log.calls().size(), 3u);
  EXPECT_EQ(log.calls()[0].call.kind, CallKind::Dispatch);
  EXPECT_TRUE(log.calls()[0].ended);
  EXPECT_EQ(log.calls()[1].call.result, 8);
  EXPECT_EQ(log.calls()[2].call.result, 77);
  EXPECT_EQ(log.hostOpcodes(),
            (std::vector<std::int32_t>{DspHostOpcode::PinCount, DspHostOpcode::SampleClock}));
  EXPECT_EQ(log.hostCallCount(DspHostOpcode::SampleClock), 1u);
  ASSERT_EQ(log.hostCallsOf(DspHostOpcode::PinCount).size(), 1u);
  EXPECT_EQ(log.hostCallsOf(DspHostOpcode::PinCount)[0].call.result, 8);
}

TEST(CallLog, CopiesTheEventAndTheRoutineWordDuringTheCall) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  {
    vorlanx::HostEvent event{110, vorlanx::HostEventType::DelayedCall, 3, 4, &descriptor, nullptr};
    BoundaryCall queued = hostCall(&descriptor, DspHostOpcode::QueueEvent);
    queued.event = &event;
    log.callBegan(queued);
    event.time = -1;  // the module's event is its own again once the call is over
    log.callEnded(queued);
  }
  descriptor.currentProcess = &routineA;
  answered(log, hostCall(&descriptor, DspHostOpcode::ProcessChanged), 0);
  descriptor.currentProcess = &routineB;

  ASSERT_EQ(log.calls().size(), 2u);
  const LoggedCall& queued = log.calls()[0];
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
  answered(log, hostCall(&descriptor, DspHostOpcode::ProcessChanged, Side::Gui), 0);
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(log.calls()[0].routineSeen.has_value());
}

TEST(CallLog, ACallUnderWayWhenClearedEndsWithoutAPlace) {
  CallLog log;
  vorlanx::DspDescriptor descriptor{};
  BoundaryCall outer = openCall(&descriptor);
  log.callBegan(outer);
  log.clear();
  answered(log, hostCall(&descriptor, DspHostOpcode::PinCount), 5);
  outer.result = 9;
  log.callEnded(outer);
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_EQ(log.calls()[0].call.result, 5);
  EXPECT_TRUE(log.calls()[0].ended);
  EXPECT_EQ(log.dropped(), 0u);
}

TEST(CallLog, WatchesAnInstanceOfTheModule) {
  DspInstance dsp(vxhost::test::module());
  CallLog log;
  dsp.setObserver(&log);
  dsp.readPinLayout();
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
  dsp.setObserver(nullptr);
}

}  // namespace
}  // namespace vorlanx::test
