/*
 * Walks the targets in order and calls each descriptor's event entry with its own object, one
 * out-of-line copy per EventSite; a count of zero makes no call.
 */
#include "event_pass.h"

namespace vorlanx::bench {

template <EventSite Site>
__attribute__((noinline, aligned(64))) void deliverEach(const EventTarget* targets,
                                                        std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    targets[i].descriptor->eventEntry(targets[i].descriptor->object, targets[i].event);
  }
}

template void deliverEach<EventSite::Work>(const EventTarget*, std::size_t) noexcept;
template void deliverEach<EventSite::Floor>(const EventTarget*, std::size_t) noexcept;

}  // namespace vorlanx::bench
