// A pin's state: what the hook sees of a delivered change, what stays afterwards, and how a pin
// reports a change of its own to the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"
#include "table_module.h"

namespace vorlanx {
namespace {

using test::pinRow;

class PinStates : public ::testing::Test {
 protected:
  test::RecordingHost host;
  test::TableModule instance{{pinRow(PinDataType::Bool), pinRow(PinDataType::AudioStream)}};
  void SetUp() override { instance.openWith(host, 2); }
};

TEST_F(PinStates, TheHookSeesTheDeliveredStateAndOnlyOneShotIsCleared) {
  struct Case {
    std::int32_t delivered;
    std::int32_t after;
  };
  for (const Case c : {Case{PinState::OneShot, PinState::Static},
                       Case{PinState::Streaming, PinState::Streaming},
                       Case{PinState::Static, PinState::Static}}) {
    SCOPED_TRACE(c.delivered);
    instance.seen.clear();
    instance.deliver(test::pinStateEvent(1, c.delivered));
    ASSERT_EQ(instance.seen.size(), 1u);
    EXPECT_EQ(instance.seen[0].pin, instance.pinAt(1));
    EXPECT_EQ(instance.seen[0].state, c.delivered);
    EXPECT_EQ(instance.pinAt(1)->state, c.after);
  }
}

TEST_F(PinStates, OneShotAfterStreamingEndsStatic) {
  instance.deliver(test::pinStateEvent(0, PinState::Streaming));
  instance.deliver(test::pinStateEvent(0, PinState::OneShot));
  EXPECT_EQ(instance.pinAt(0)->state, PinState::Static);
}

TEST_F(PinStates, SendStateReportsIndexStateAndClockAndKeepsTheOwnState) {
  struct Case {
    std::int32_t pin;
    std::int32_t clock;
    std::int32_t state;
  };
  instance.deliver(test::pinStateEvent(1, PinState::Streaming));
  for (const Case c : {Case{0, 1234, PinState::OneShot}, Case{1, -5, PinState::OneShot},
                       Case{1, INT_MAX, PinState::Streaming}, Case{0, INT_MIN, PinState::Static}}) {
    SCOPED_TRACE(testing::Message() << "pin " << c.pin << " clock " << c.clock);
    host.clear();
    DspPin* pin = instance.pinAt(c.pin);
    const std::int32_t stateBefore = pin->state;
    pin->sendState(c.clock, c.state);
    ASSERT_EQ(host.calls().size(), 1u);
    const test::HostCall& call = host.calls()[0];
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.opcode, DspHostOpcode::SetPinState);
    EXPECT_EQ(call.index, c.pin);
    EXPECT_EQ(call.value, c.state);
    EXPECT_EQ(call.pointerAsNumber(), c.clock);
    EXPECT_EQ(call.option, 0.0f);
    EXPECT_EQ(pin->state, stateBefore);
  }
}

}  // namespace
}  // namespace vorlanx
