// Events an instance posts through the host's queue: the event the host is handed, and the result.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "dsp/dsp_module_base.h"
#include "dsp/routine_glue.h"
#include "hosted_instance.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

// Only its address matters: these tests queue events but deliver none, so it is not run.
void someMember(DspModuleBase&) noexcept {}

// Requires exactly one logged host call, so a test that posts more than once must clear the log in
// between.
void expectQueued(const test::HostedDsp& host, const DspModuleBase& instance,
                  const HostEvent& expected) {
  const auto calls = host.log.hostCalls();
  ASSERT_EQ(calls.size(), 1u);
  const test::LoggedCall& call = calls[0];
  EXPECT_EQ(call.descriptor, instance.descriptor());
  EXPECT_EQ(call.opcode, DspHostOpcode::QueueEvent);
  // The index, value and option words stay zero: the event itself carries everything.
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.option, 0.0f);
  // The event as the module handed it, copied during the call.
  const std::optional<HostEvent>& event = calls[0].event;
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->time, expected.time);
  EXPECT_EQ(event->type, expected.type);
  EXPECT_EQ(event->int1, expected.int1);
  EXPECT_EQ(event->int2, expected.int2);
  EXPECT_EQ(event->pointer, expected.pointer);
  // Checked as null whatever the expected event holds.
  EXPECT_EQ(event->next, nullptr);
}

class EventPosting : public ::testing::Test {
 protected:
  DspModuleBase instance{test::hostCallback(), nullptr};
  test::HostedDsp host{instance.descriptor()};
};

TEST_F(EventPosting, ADelayedCallIsAType21EventCarryingTheRoutineWord) {
  // Negative and extreme times must pass through unchanged, with no range test on the way.
  for (std::int32_t time : {500, 0, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(time);
    host.log.clear();
    // Without clearing both, the second pass would find two calls and two queued events.
    host.dsp.queue().clear();
    EXPECT_EQ(instance.postDelayedCall(time, &someMember), 1);  // the host's answer: queued
    expectQueued(host, instance,
                 {time, HostEventType::DelayedCall, 0, 0, reinterpret_cast<void*>(&someMember),
                  nullptr});
    ASSERT_EQ(host.dsp.queue().size(), 1u);
    EXPECT_EQ(host.dsp.queue().peek()->event.pointer, reinterpret_cast<void*>(&someMember));
  }
}

TEST_F(EventPosting, PostEventPassesAllFiveWords) {
  int target = 0;
  // Four distinct words and an address, so a swap would show; 0x7FFF1234 also shows that int2 is
  // posted whole and not cut to 16 bits.
  EXPECT_EQ(instance.postEvent(11, 2, -22, 0x7FFF1234, &target), 1);
  expectQueued(host, instance, {11, 2, -22, 0x7FFF1234, &target, nullptr});
}

TEST_F(EventPosting, TheHostsRefusalIsTheResult) {
  // A limit of 0 makes the queue refuse every event. The module still makes the full host call, so
  // the logged event is checked as before and only the answer becomes 0.
  host.dsp.queue().setLimit(0);
  int target = 0;
  EXPECT_EQ(instance.postEvent(11, 2, -22, 0x7FFF1234, &target), 0);
  expectQueued(host, instance, {11, 2, -22, 0x7FFF1234, &target, nullptr});
  host.log.clear();
  EXPECT_EQ(instance.postDelayedCall(500, &someMember), 0);
  expectQueued(host, instance,
               {500, HostEventType::DelayedCall, 0, 0, reinterpret_cast<void*>(&someMember),
                nullptr});
  EXPECT_TRUE(host.dsp.queue().empty());
}

}  // namespace
}  // namespace vorlanx
