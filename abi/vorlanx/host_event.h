#pragma once
// A timed event in the host's queue: delivered to an instance, or posted by one to itself.

#include <cstddef>
#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

// Every type is delivered [host | serialised with process | after Open] through the descriptor's
// event entry.
struct HostEventType {
  // Sent by the host. pointer = DSP pin index, 0 <= index < the pin count; int1 = new PinState.
  // An index outside the instance's pins is ignored.
  static constexpr std::int32_t PinState = 0;
  // Reaches onEventType2(time, int1, low 16 bits of int2).
  static constexpr std::int32_t Forwarded = 2;
  // Posted by the module to itself (DspHostOpcode::QueueEvent). pointer = a MemberRoutine of the
  // receiving class; a word that is not one of the routines the class accepts runs nothing.
  static constexpr std::int32_t DelayedCall = 21;
};

// Owned by whoever built it: the host for delivered events, the posting call for posted ones
// (the host copies a posted event before the post returns).
//
// When a queued event is delivered is the host's, and hosts differ. A delayed call may come at its
// time; at the start of the block that holds its time, up to a block early; a block or more late;
// twice; or with its time word replaced, by the start of its block or by the clock of delivery. A
// module that needs to know when a call came reads the host's clock (DspHostOpcode::SampleClock)
// instead of the time word, and expects any of these.
struct HostEvent {
  std::int32_t time;  // sample clock at which the event is due; as delivered, see above
  std::int32_t type;  // a HostEventType code; other types are ignored
  std::int32_t int1;
  std::int32_t int2;
  void* pointer;  // a DSP pin index as a number (type 0) or a routine word (type 21)
  void* next;     // 0 in every event the module posts; never read
};

#if VORLANX_ABI32
static_assert(sizeof(HostEvent) == 24);
static_assert(offsetof(HostEvent, type) == 4);
static_assert(offsetof(HostEvent, int1) == 8);
static_assert(offsetof(HostEvent, int2) == 12);
static_assert(offsetof(HostEvent, pointer) == 16);
static_assert(offsetof(HostEvent, next) == 20);
#endif

}  // namespace vorlanx
