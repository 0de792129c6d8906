/*
 * Keeps queued events in a binary heap under one ordering, later, so the next one due is at the
 * front; an insertion or removal must restore the heap.
 */
#include "vxhost/lib/event_queue.h"

#include <algorithm>

namespace vxhost {

namespace {
// std heap functions keep the greatest element first; "greater" here means delivered later.
bool later(const QueuedEvent& a, const QueuedEvent& b) noexcept {
  if (a.due != b.due) return a.due > b.due;
  // At one due clock a host event with order 9 still goes before a module event with order 3.
  if (a.origin != b.origin) return a.origin == EventOrigin::Module;
  return a.order > b.order;
}
}  // namespace

EventQueue::EventQueue(std::size_t reserved) { heap_.reserve(reserved); }

bool EventQueue::push(QueuedEvent event) {
  if (heap_.size() >= limit_) return false;
  event.order = nextOrder_++;
  heap_.push_back(event);
  std::push_heap(heap_.begin(), heap_.end(), later);
  return true;
}

QueuedEvent EventQueue::pop() {
  // Moves the earliest event to the back of the vector; the queue must not be empty.
  std::pop_heap(heap_.begin(), heap_.end(), later);
  QueuedEvent event = heap_.back();
  heap_.pop_back();
  return event;
}

std::size_t EventQueue::eraseIf(bool (*predicate)(const QueuedEvent&) noexcept) noexcept {
  const std::size_t erased = std::erase_if(heap_, predicate);
  if (erased != 0) std::make_heap(heap_.begin(), heap_.end(), later);
  return erased;
}

std::vector<QueuedEvent> EventQueue::snapshot() const {
  std::vector<QueuedEvent> events = heap_;
  // The swapped arguments put the earliest event first.
  std::sort(events.begin(), events.end(),
            [](const QueuedEvent& a, const QueuedEvent& b) { return later(b, a); });
  return events;
}

}  // namespace vxhost
