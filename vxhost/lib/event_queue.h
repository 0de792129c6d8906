#pragma once
// The host's queue of events for one DSP instance, ordered by due clock. At one clock the host's
// own events (pin state changes) come before the module's (its delayed calls), and each keeps the
// order in which it was queued. The host queues a pin change when it renders the block that holds
// it, so queueing order alone would put a change at a block's first clock before or after a
// delayed call due there depending on the block size. Events may be queued while another is being
// delivered (a delivered routine queues its next run): delivery takes the event out of the queue
// first, so the queue is never touched while a module holds an event of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vorlanx/host_event.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

// A value the host writes into a pin's bound variable just before it delivers the event that
// announces the change.
struct PendingWrite {
  std::int32_t row = -1;  // pin-table row
  PinValue value;
  std::int32_t text = -1;  // for a pin that carries text: the number of the text the patch keeps
};

enum class EventOrigin { Module, Host };

struct QueuedEvent {
  std::int64_t due = 0;        // absolute host clock
  std::uint64_t order = 0;     // queueing order, breaks ties at one clock
  vorlanx::HostEvent event{};  // as delivered; its time word is the module's 32-bit clock
  EventOrigin origin = EventOrigin::Module;
  std::optional<PendingWrite> write;
};

class EventQueue {
 public:
  // Room for this many events is made once; the queue grows beyond it only when it must.
  explicit EventQueue(std::size_t reserved = 256);

  // False, and nothing queued, when the queue already holds `limit` events.
  bool push(QueuedEvent event);
  // The earliest event, or null when the queue is empty.
  const QueuedEvent* peek() const noexcept { return heap_.empty() ? nullptr : &heap_.front(); }
  QueuedEvent pop();
  bool empty() const noexcept { return heap_.empty(); }
  std::size_t size() const noexcept { return heap_.size(); }
  void clear() noexcept { heap_.clear(); }
  // Removes every event the predicate holds for, keeping the others' order; returns how many.
  std::size_t eraseIf(bool (*predicate)(const QueuedEvent&) noexcept) noexcept;
  // All queued events, earliest first (a copy: for inspection, not for the per-block path).
  std::vector<QueuedEvent> snapshot() const;
  // Whether any queued event passes the test, looked at in no particular order and without a copy.
  template <class Test>
  bool any(Test test) const {
    return std::any_of(heap_.begin(), heap_.end(), test);
  }

  void setLimit(std::size_t limit) noexcept { limit_ = limit; }
  std::size_t limit() const noexcept { return limit_; }

 private:
  std::vector<QueuedEvent> heap_;
  std::uint64_t nextOrder_ = 0;
  std::size_t limit_ = 1 << 16;
};

}  // namespace vxhost
