#pragma once
// The record through which the host knows a DSP instance. makeModule returns its address.

#include <cstddef>
#include <cstdint>

#include "vorlanx/abi.h"
#include "vorlanx/host_event.h"
#include "vorlanx/process_record.h"

namespace vorlanx {

struct DspDescriptor;

extern "C" {
// [host | serialised with process | any time] Called for every numbered request; returns the
// instance's dispatch result. descriptor: the address makeModule returned (a null one answers 0).
// The opcodes are DspOpcode (vorlanx/dsp_opcodes.h), each with its own tag.
typedef HostResult(VORLANX_CALL* DspDispatcherEntry)(DspDescriptor* descriptor, std::int32_t opcode,
                                                     std::int32_t index, std::int32_t value,
                                                     void* pointer, float option);
// [host | serialised with process | after Open] Delivers an event. object: the descriptor's
// object word; event: a HostEvent the host owns, read during the call only. A null object or event
// is ignored.
typedef void(VORLANX_CALL* DspEventEntry)(void* object, HostEvent* event);
}

// A member of the instance: lives exactly as long as the instance. Written by the module only.
struct DspDescriptor {
  static constexpr std::uint32_t Magic = 0x10004268u;

  std::uint32_t magic;      // Magic, a plain constant
  std::int32_t word4;       // 1
  void* hostReserved;       // makeModule's fourth argument, never read by the module
  void* object;             // the instance, passed to process routines and events
  std::int32_t reserved16;  // 0
  DspDispatcherEntry dispatcherEntry;
  ProcessRoutine currentProcess;  // always the routine of the instance's ProcessRecord
  DspEventEntry eventEntry;
  std::int32_t reserved32[4];  // 0
};

#if VORLANX_ABI32
static_assert(sizeof(DspDescriptor) == 48);
static_assert(offsetof(DspDescriptor, word4) == 4);
static_assert(offsetof(DspDescriptor, hostReserved) == 8);
static_assert(offsetof(DspDescriptor, object) == 12);
static_assert(offsetof(DspDescriptor, reserved16) == 16);
static_assert(offsetof(DspDescriptor, dispatcherEntry) == 20);
static_assert(offsetof(DspDescriptor, currentProcess) == 24);
static_assert(offsetof(DspDescriptor, eventEntry) == 28);
static_assert(offsetof(DspDescriptor, reserved32) == 32);
#endif

}  // namespace vorlanx
