// Events an instance posts through the host's queue: the event the host is handed, and the result.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "dsp/routine_glue.h"
#include "host/host_opcodes.h"
#include "recording_host.h"

namespace vorlanx {
namespace {

void someMember(DspModuleBase&) noexcept {}

void expectQueued(const test::RecordingHost& host, const DspModuleBase& instance,
                  const HostEvent& expected) {
  ASSERT_EQ(host.calls().size(), 1u);
  const test::HostCall& call = host.calls()[0];
  EXPECT_EQ(call.descriptor, instance.descriptor());
  EXPECT_EQ(call.opcode, DspHostOpcode::QueueEvent);
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.option, 0.0f);
  ASSERT_TRUE(call.event.has_value());
  EXPECT_EQ(call.event->time, expected.time);
  EXPECT_EQ(call.event->type, expected.type);
  EXPECT_EQ(call.event->int1, expected.int1);
  EXPECT_EQ(call.event->int2, expected.int2);
  EXPECT_EQ(call.event->pointer, expected.pointer);
  EXPECT_EQ(call.event->next, nullptr);
}

class EventPosting : public ::testing::Test {
 protected:
  test::RecordingHost host;
  DspModuleBase instance{&test::RecordingHost::callback, nullptr};
};

TEST_F(EventPosting, ADelayedCallIsAType21EventCarryingTheRoutineWord) {
  host.answer(DspHostOpcode::QueueEvent, 7);
  for (std::int32_t time : {500, 0, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(time);
    host.clear();
    EXPECT_EQ(instance.postDelayedCall(time, &someMember), 7);
    expectQueued(host, instance,
                 {time, HostEventType::DelayedCall, 0, 0, reinterpret_cast<void*>(&someMember),
                  nullptr});
  }
}

TEST_F(EventPosting, PostEventPassesAllFiveWords) {
  host.answer(DspHostOpcode::QueueEvent, -3);
  int target = 0;
  EXPECT_EQ(instance.postEvent(11, 2, -22, 0x7FFF1234, &target), -3);
  expectQueued(host, instance, {11, 2, -22, 0x7FFF1234, &target, nullptr});
}

}  // namespace
}  // namespace vorlanx
