// A pin's state: what the hook sees of a delivered change, what stays afterwards, and how a pin
// reports a change of its own to the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using test::pinRow;

// Each test starts with a two-pin module, Bool at index 0 and AudioStream at index 1, which SetUp
// has already opened. State events go in through deliver, and the outcome is read from the hook's
// record in seen, from the pin itself and from the host's log. The instance is declared before the
// host because the host is built from its descriptor.
class PinStates : public ::testing::Test {
 protected:
  test::TableModule instance{{pinRow(PinDataType::Bool), pinRow(PinDataType::AudioStream)}};
  test::HostedDsp host{instance.descriptor()};
  void SetUp() override { instance.openWith(host.dsp, 2); }
  void deliver(const HostEvent& event) { host.dsp.deliver(event); }
};

// The hook runs before the one-shot is cleared: seen holds OneShot while the pin reads Static
// afterwards.
TEST_F(PinStates, TheHookSeesTheDeliveredStateAndOnlyOneShotIsCleared) {
  struct Case {
    std::int32_t delivered;
    std::int32_t after;
  };
  for (const Case c :
       {Case{PinState::OneShot, PinState::Static}, Case{PinState::Streaming, PinState::Streaming},
        Case{PinState::Static, PinState::Static}}) {
    SCOPED_TRACE(c.delivered);
    // Emptied per case, so the size check counts this event alone.
    instance.seen.clear();
    deliver(test::pinStateEvent(1, c.delivered));
    ASSERT_EQ(instance.seen.size(), 1u);
    EXPECT_EQ(instance.seen[0].pin, instance.pinAt(1));
    EXPECT_EQ(instance.seen[0].state, c.delivered);
    EXPECT_EQ(instance.pinAt(1)->state, c.after);
  }
}

// The earlier Streaming is not restored once the one-shot has been handled.
TEST_F(PinStates, OneShotAfterStreamingEndsStatic) {
  deliver(test::pinStateEvent(0, PinState::Streaming));
  deliver(test::pinStateEvent(0, PinState::OneShot));
  EXPECT_EQ(instance.pinAt(0)->state, PinState::Static);
}

TEST_F(PinStates, SendStateReportsIndexStateAndClockAndKeepsTheOwnState) {
  struct Case {
    std::int32_t pin;
    std::int32_t clock;
    std::int32_t state;
  };
  // Puts pin 1 in Streaming, so that sending OneShot from it would reveal an overwritten own
  // state.
  deliver(test::pinStateEvent(1, PinState::Streaming));
  for (const Case c : {Case{0, 1234, PinState::OneShot}, Case{1, -5, PinState::OneShot},
                       Case{1, INT_MAX, PinState::Streaming}, Case{0, INT_MIN, PinState::Static}}) {
    SCOPED_TRACE(testing::Message() << "pin " << c.pin << " clock " << c.clock);
    host.log.clear();
    DspPin* pin = instance.pinAt(c.pin);
    const std::int32_t stateBefore = pin->state;
    pin->sendState(c.clock, c.state);
    const auto calls = host.log.hostCalls();
    ASSERT_EQ(calls.size(), 1u);
    const test::LoggedCall& call = calls[0];
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.opcode, DspHostOpcode::SetPinState);
    EXPECT_EQ(call.index, c.pin);
    EXPECT_EQ(call.value, c.state);
    // The clock travels in the pointer argument; -5 and INT_MIN check that its sign survives.
    EXPECT_EQ(calls[0].pointerAsNumber(), c.clock);
    EXPECT_EQ(call.option, 0.0f);
    EXPECT_EQ(pin->state, stateBefore);
  }
}

}  // namespace
}  // namespace vorlanx
