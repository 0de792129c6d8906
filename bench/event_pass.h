#pragma once
// The host's side of event delivery: for each instance, call the event entry its descriptor
// holds with the instance's event. Like callEach, one copy per contender, so that no contender's
// indirect calls are mispredicted for another's.

#include <cstddef>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_event.h"

namespace vorlanx::bench {

struct EventTarget {
  const DspDescriptor* descriptor;
  HostEvent* event;
};

enum class EventSite { Work, Floor };

template <EventSite Site>
void deliverEach(const EventTarget* targets, std::size_t count) noexcept;

extern template void deliverEach<EventSite::Work>(const EventTarget*, std::size_t) noexcept;
extern template void deliverEach<EventSite::Floor>(const EventTarget*, std::size_t) noexcept;

}  // namespace vorlanx::bench
