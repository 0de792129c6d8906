#pragma once
// The record through which the host knows a GUI instance. makeModule returns its address.

#include <cstddef>
#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

struct GuiDescriptor;

extern "C" {
// [host | ui thread | any time] Called for every numbered request; returns the instance's
// dispatch result. descriptor: the address makeModule returned (a null one answers 0). The opcodes
// are GuiOpcode (vorlanx/gui_opcodes.h), each with its own tag.
typedef HostResult(VORLANX_CALL* GuiDispatcherEntry)(GuiDescriptor* descriptor, std::int32_t opcode,
                                                     std::int32_t index, std::int32_t value,
                                                     void* pointer, float option);
}

// A member of the instance: lives exactly as long as the instance. Written by the module only.
// The word order differs from the DSP descriptor's.
struct GuiDescriptor {
  static constexpr std::uint32_t Magic = 0x5345504Du;  // the bytes "MPES" in memory

  std::uint32_t magic;
  std::int32_t word4;  // 1
  GuiDispatcherEntry dispatcherEntry;
  void* hostReserved;          // makeModule's fourth argument, never read by the module
  void* object;                // the instance
  std::int32_t reserved20[5];  // 0
};

#if VORLANX_ABI32
static_assert(sizeof(GuiDescriptor) == 40);
static_assert(offsetof(GuiDescriptor, word4) == 4);
static_assert(offsetof(GuiDescriptor, dispatcherEntry) == 8);
static_assert(offsetof(GuiDescriptor, hostReserved) == 12);
static_assert(offsetof(GuiDescriptor, object) == 16);
static_assert(offsetof(GuiDescriptor, reserved20) == 20);
#endif

}  // namespace vorlanx
