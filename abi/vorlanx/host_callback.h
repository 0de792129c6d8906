#pragma once
// The one function through which an instance reaches its host.

#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

extern "C" {
// [dsp, gui | inside a host call | any time] Served by the host; handed to every instance by
// makeModule and stored unchecked. A DSP instance without one makes no host call and takes every
// result as 0; a GUI instance needs one.
// descriptor: the calling instance's own DspDescriptor or GuiDescriptor, always.
// opcode:     a DspHostOpcode or GuiHostOpcode, depending on the side that calls.
// index:      a DSP pin index, 0 <= index < the pin count (DSP side), or a pin-table row (GUI
//             side), where the opcode names one.
// value, pointer, option: opcode-specific; 0, null and 0.0 where an opcode names none.
typedef HostResult(VORLANX_CALL* HostCallback)(void* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t value,
                                               void* pointer, float option);
}

}  // namespace vorlanx
