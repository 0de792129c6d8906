#pragma once
// A timed event in the host's queue: delivered to an instance, or posted by one to itself.

#include <cstddef>
#include <cstdint>

#include "host/abi.h"

namespace vorlanx {

struct HostEventType {
  static constexpr std::int32_t PinState = 0;     // pointer = DSP pin index, int1 = new PinState
  static constexpr std::int32_t Forwarded = 2;    // reaches onEventType2(time, int1, low 16 bits of int2)
  static constexpr std::int32_t DelayedCall = 21; // pointer = a MemberRoutine of the receiving class
};

// Owned by whoever built it: the host for delivered events, the posting call for posted ones
// (the host copies a posted event before the post returns).
struct HostEvent {
  std::int32_t time;  // sample clock at which the event is due
  std::int32_t type;  // a HostEventType code; other types are ignored
  std::int32_t int1;
  std::int32_t int2;
  void* pointer;      // a DSP pin index as a number (type 0) or a routine word (type 21)
  void* next;         // 0 in every event the module posts; never read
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
