// The event queue: due order, the host's events before the module's and queueing order at one
// clock, and its bound.

#include <gtest/gtest.h>

#include "vxhost/lib/event_queue.h"

namespace vxhost {
namespace {

QueuedEvent at(std::int64_t due, std::int32_t tag, EventOrigin origin = EventOrigin::Module) {
  QueuedEvent event;
  event.due = due;
  event.event.int1 = tag;
  event.origin = origin;
  return event;
}

TEST(EventQueue, DeliversByClockAndAtOneClockInTheOrderQueued) {
  EventQueue queue;
  queue.push(at(30, 1));
  queue.push(at(10, 2));
  queue.push(at(30, 3));
  queue.push(at(10, 4));
  queue.push(at(20, 5));
  std::vector<std::int32_t> tags;
  while (!queue.empty()) tags.push_back(queue.pop().event.int1);
  EXPECT_EQ(tags, (std::vector<std::int32_t>{2, 4, 5, 1, 3}));
}

// The host queues an input's change when it renders the block that holds it, so whether that
// comes before or after a delayed call the module queued long ago depends on the block size;
// at one clock the host's own events come first, each origin in the order it queued.
TEST(EventQueue, AtOneClockTheHostsEventsComeBeforeTheModulesEachInTheOrderQueued) {
  EventQueue queue;
  queue.push(at(10, 1));
  queue.push(at(10, 2));
  queue.push(at(10, 3, EventOrigin::Host));
  queue.push(at(9, 4));
  queue.push(at(10, 5, EventOrigin::Host));
  queue.push(at(10, 6));
  std::vector<std::int32_t> tags;
  for (const QueuedEvent& held : queue.snapshot()) tags.push_back(held.event.int1);
  EXPECT_EQ(tags, (std::vector<std::int32_t>{4, 3, 5, 1, 2, 6}));
  tags.clear();
  while (!queue.empty()) tags.push_back(queue.pop().event.int1);
  EXPECT_EQ(tags, (std::vector<std::int32_t>{4, 3, 5, 1, 2, 6}));
}

TEST(EventQueue, EventsQueuedWhileOthersAreTakenOutKeepTheirPlace) {
  EventQueue queue;
  queue.push(at(5, 1));
  queue.push(at(5, 2));
  const QueuedEvent first = queue.pop();
  queue.push(at(5, 3));  // as a delivered routine queues its next run at the same clock
  queue.push(at(4, 4));
  EXPECT_EQ(first.event.int1, 1);
  EXPECT_EQ(queue.pop().event.int1, 4);
  EXPECT_EQ(queue.pop().event.int1, 2);
  EXPECT_EQ(queue.pop().event.int1, 3);
}

TEST(EventQueue, RefusesEventsBeyondItsLimitAndShowsWhatItHolds) {
  EventQueue queue;
  queue.setLimit(3);
  EXPECT_TRUE(queue.push(at(3, 1)));
  EXPECT_TRUE(queue.push(at(1, 2)));
  EXPECT_TRUE(queue.push(at(2, 3)));
  EXPECT_FALSE(queue.push(at(0, 4)));
  ASSERT_EQ(queue.size(), 3u);
  const auto held = queue.snapshot();
  EXPECT_EQ(held[0].event.int1, 2);
  EXPECT_EQ(held[1].event.int1, 3);
  EXPECT_EQ(held[2].event.int1, 1);
}

TEST(EventQueue, TellsWhetherAnyEventItHoldsPassesATest) {
  EventQueue queue;
  const auto holdsInt1 = [&](std::int32_t value) {
    return queue.any([value](const QueuedEvent& queued) { return queued.event.int1 == value; });
  };
  EXPECT_FALSE(holdsInt1(1));
  queue.push(at(3, 1));
  queue.push(at(1, 2));
  EXPECT_TRUE(holdsInt1(1));
  EXPECT_TRUE(holdsInt1(2));
  EXPECT_FALSE(holdsInt1(3));
  queue.pop();
  EXPECT_FALSE(holdsInt1(2));
  EXPECT_TRUE(holdsInt1(1));
}

}  // namespace
}  // namespace vxhost
