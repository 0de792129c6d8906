// Events the host delivers through the event entry, taken apart by type: pin state changes,
// forwarded type-2 events, delayed calls of accepted member routines, and everything else ignored.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "dsp/routine_glue.h"
#include "hosted_instance.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using test::pinRow;
using vxhost::QueuedEvent;

// Has the type of a member routine but is not in the instance's accepted table, so matching the
// type alone must not be enough to get it run.
void plainFunction(DspModuleBase&) noexcept {}

// Records what the event entry hands over: run times of the accepted routine, runs of the refused
// one, and forwarded type-2 events. Pin changes are recorded in the inherited list.
class EventModule : public test::TableModule {
 public:
  EventModule() : TableModule({pinRow(PinDataType::Bool), pinRow(PinDataType::Float)}) {
    // Lists tick alone. The other routine is left out so that a test can offer a genuine routine
    // of this same class that must still be refused.
    acceptMemberRoutines(memberRoutineTable<&EventModule::tick>);
  }

  void tick() noexcept {
    tickTimes.push_back(deliveredCallTime());
    // The next time counts from the delivered event's own time, so a call delivered for 100 queues
    // one for 110. It only queues: the run ends before the next begins.
    if (rearm) postDelayedCall(deliveredCallTime() + 10, memberRoutine<&EventModule::tick>);
  }
  void notAccepted() noexcept { ++foreignRuns; }

  void onEventType2(std::int32_t time, std::int32_t int1, std::int16_t value) noexcept override {
    forwarded.push_back({time, int1, value});
  }

  struct Forwarded {
    std::int32_t time;
    std::int32_t int1;
    std::int16_t value;
  };
  bool rearm = false;
  std::vector<std::int32_t> tickTimes;
  int foreignRuns = 0;
  std::vector<Forwarded> forwarded;
};

// Gives a routine's address the pointer type of an event's pointer word, so that it can travel
// there.
void* word(MemberRoutine routine) { return reinterpret_cast<void*>(routine); }

class EventDelivery : public ::testing::Test {
 protected:
  EventModule instance;
  test::HostedDsp host{instance.descriptor()};
  void SetUp() override {
    instance.openWith(host.dsp, 4);  // pins 0 and 1 set up, slots 2 and 3 not
    // Drops what opening logged, so the tests count only the host calls caused by their own
    // deliveries.
    host.log.clear();
  }
  void deliver(const HostEvent& event) { host.dsp.deliver(event); }
  // Looks at every record an event could leave: pin changes, routine runs, forwarded events, host
  // calls and queued events. The records accumulate, so in a loop one stray effect also fails the
  // later passes.
  bool nothingHappened() const {
    return instance.seen.empty() && instance.tickTimes.empty() && instance.foreignRuns == 0 &&
           instance.forwarded.empty() && host.log.hostCalls().empty() && host.dsp.queue().empty();
  }
};

TEST_F(EventDelivery, Type0ChangesThePinNamedByItsPointerWord) {
  // The pointer word holds the position 1 as a number, int1 the new state, and the 77 in int2
  // plays no part.
  deliver({555, HostEventType::PinState, PinState::Streaming, 77,
           reinterpret_cast<void*>(std::intptr_t{1}), nullptr});
  ASSERT_EQ(instance.seen.size(), 1u);
  EXPECT_EQ(instance.seen[0].pin, instance.pinAt(1));
  EXPECT_EQ(instance.seen[0].state, PinState::Streaming);
  EXPECT_EQ(instance.pinAt(1)->state, PinState::Streaming);
  // The neighbouring pin must keep its state.
  EXPECT_EQ(instance.pinAt(0)->state, PinState::Static);
  EXPECT_TRUE(host.log.hostCalls().empty());
}

TEST_F(EventDelivery, Type0NamingNoPinIsIgnored) {
  // With two pins set up in four slots, 2 is the first position without a pin, 3 the last slot and
  // 4 the first past the table. The extremes guard against wrapped arithmetic.
  for (std::intptr_t position :
       {std::intptr_t{-1}, std::intptr_t{2}, std::intptr_t{3}, std::intptr_t{4},
        std::intptr_t{1000}, std::intptr_t{INT_MAX}, std::intptr_t{INT_MIN}}) {
    SCOPED_TRACE(position);
    deliver(test::pinStateEvent(position, PinState::OneShot));
    EXPECT_TRUE(nothingHappened());
  }
}

TEST_F(EventDelivery, ANullEventIsIgnored) {
  // Calls the entry directly, since the deliver helper takes a reference and cannot pass null.
  instance.descriptor()->eventEntry(instance.descriptor()->object, nullptr);
  EXPECT_TRUE(nothingHappened());
}

TEST(EventDeliveryBeforeOpen, Type0IsIgnored) {
  EventModule instance;
  test::HostedDsp host{instance.descriptor()};
  // Position 0 names a pin only once open has set it up, so here the event finds none.
  host.dsp.deliver(test::pinStateEvent(0, PinState::OneShot));
  EXPECT_TRUE(instance.seen.empty());
}

TEST_F(EventDelivery, Type2ForwardsTimeInt1AndTheLow16BitsOfInt2) {
  struct Case {
    std::int32_t int2;
    std::int16_t value;
  };
  // The low half is read as signed: 0x12348001 leaves 0x8001, which is 32769 - 65536 = -32767,
  // while 0xFFFF0000 leaves 0.
  for (const Case c :
       {Case{0x00000005, 5}, Case{0x12348001, -32767}, Case{0x7FFF0005, 5},
        Case{static_cast<std::int32_t>(0xFFFF0000u), 0}, Case{0x0000FFFF, -1}, Case{-2, -2}}) {
    SCOPED_TRACE(c.int2);
    instance.forwarded.clear();
    // The negative time must arrive unchanged, and the routine address in the pointer word has no
    // meaning for this type.
    deliver({-40, 2, 123456, c.int2, word(&plainFunction), nullptr});
    ASSERT_EQ(instance.forwarded.size(), 1u);
    EXPECT_EQ(instance.forwarded[0].time, -40);
    EXPECT_EQ(instance.forwarded[0].int1, 123456);
    EXPECT_EQ(instance.forwarded[0].value, c.value);
  }
  EXPECT_TRUE(host.log.hostCalls().empty());
}

TEST_F(EventDelivery, Type21RunsAnAcceptedRoutineOncePerDelivery) {
  const HostEvent call{
      2048, HostEventType::DelayedCall, 0, 0, word(memberRoutine<&EventModule::tick>), nullptr};
  deliver(call);
  EXPECT_EQ(instance.tickTimes, (std::vector<std::int32_t>{2048}));
  // Delivering the same event again runs the routine again: the entry keeps no memory of the
  // events it has handled.
  deliver(call);
  EXPECT_EQ(instance.tickTimes, (std::vector<std::int32_t>{2048, 2048}));
  EXPECT_TRUE(host.log.hostCalls().empty());
}

TEST_F(EventDelivery, ARoutineThatQueuesItselfRunsAgainOnlyWhenThatEventArrives) {
  instance.rearm = true;
  deliver(
      {100, HostEventType::DelayedCall, 0, 0, word(memberRoutine<&EventModule::tick>), nullptr});
  // Still one run: queueing the next call must not run it on the spot.
  EXPECT_EQ(instance.tickTimes.size(), 1u);
  ASSERT_EQ(host.log.hostCallCount(DspHostOpcode::QueueEvent), 1u);
  ASSERT_EQ(host.dsp.queue().size(), 1u);

  // The test plays the host's part: it takes the queued event out and delivers it by hand. That
  // second run at 110 queues a third call, so the queue again holds one.
  const QueuedEvent queued = host.dsp.queue().pop();
  EXPECT_EQ(queued.due, 110);
  EXPECT_EQ(queued.event.time, 110);
  deliver(queued.event);
  EXPECT_EQ(instance.tickTimes, (std::vector<std::int32_t>{100, 110}));
  EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::QueueEvent), 2u);
  EXPECT_EQ(host.dsp.queue().size(), 1u);
}

TEST_F(EventDelivery, Type21WithAForeignWordRunsNothing) {
  int data = 0;
  // In turn: a routine of this class that was not accepted, a function of the right type, null,
  // the address of data, and a plain number. Such a word may only be compared with the accepted
  // ones, never called or followed.
  for (void* foreign : {word(memberRoutine<&EventModule::notAccepted>), word(&plainFunction),
                        static_cast<void*>(nullptr), static_cast<void*>(&data),
                        reinterpret_cast<void*>(std::intptr_t{0x1234})}) {
    deliver({0, HostEventType::DelayedCall, 0, 0, foreign, nullptr});
    EXPECT_TRUE(nothingHappened());
  }
}

TEST(EventDeliveryUnaccepting, AClassAcceptingNoRoutinesRunsNone) {
  test::TableModule instance({});
  test::HostedDsp host{instance.descriptor()};
  // The word is one that another class accepts. Acceptance belongs to the instance receiving the
  // event; running the routine here would treat this object as a type it is not.
  host.dsp.deliver(
      {0, HostEventType::DelayedCall, 0, 0, word(memberRoutine<&EventModule::tick>), nullptr});
  EXPECT_TRUE(host.log.hostCalls().empty());
}

TEST_F(EventDelivery, OtherTypesChangeNothing) {
  // Moves pin 0 away from its opening state, so that a stray reset would show as well as a stray
  // change; the recorded change is then cleared for the checks below.
  deliver(test::pinStateEvent(0, PinState::Streaming));
  instance.seen.clear();
  const ProcessRecord record = instance.processRecord();
  unsigned char descriptor[sizeof(DspDescriptor)];
  std::memcpy(descriptor, instance.descriptor(), sizeof descriptor);

  // Includes the direct neighbours of the handled types 0, 2 and 21, and both ends of the range.
  for (std::int32_t type : {1, 3, 20, 22, 19, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(type);
    // Words that would mean something to types 0 and 21.
    deliver(
        {5, type, PinState::OneShot, 0x12345678, word(memberRoutine<&EventModule::tick>), nullptr});
    // Read as type 0, this event would turn pin 1 to one-shot, which the state check below would
    // catch.
    deliver({5, type, PinState::OneShot, 0, reinterpret_cast<void*>(std::intptr_t{1}), nullptr});
    EXPECT_TRUE(nothingHappened());
    EXPECT_EQ(instance.pinAt(0)->state, PinState::Streaming);
    EXPECT_EQ(instance.pinAt(1)->state, PinState::Static);
    EXPECT_EQ(instance.processRecord().routine, record.routine);
    EXPECT_EQ(std::memcmp(descriptor, instance.descriptor(), sizeof descriptor), 0);
  }
}

}  // namespace
}  // namespace vorlanx
