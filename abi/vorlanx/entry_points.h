#pragma once
// The two functions every module file of this ABI exports, as a host resolves them (by these
// names; on Windows also as ordinals 1 and 2), and the instance kinds makeModule knows.

#include <cstdint>

#include "vorlanx/abi.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/module_properties.h"

namespace vorlanx {

struct InstanceKind {
  static constexpr std::int32_t Dsp = 1;  // makeModule returns a DspDescriptor
  static constexpr std::int32_t Gui = 2;  // makeModule returns a GuiDescriptor
};

inline constexpr char GetModulePropertiesName[] = "getModuleProperties";
inline constexpr char MakeModuleName[] = "makeModule";

extern "C" {
// [host | any thread | any time, any number of times, before and after instances exist]
// Module number 0: fills record and returns 1. Any other number, or a null record: returns 0,
// record untouched. The texts stay valid while the file is loaded.
typedef std::int32_t(VORLANX_CALL* GetModulePropertiesFn)(std::int32_t moduleNumber,
                                                          ModuleProperties* record) noexcept;
// [host | any thread | any time] kind: an InstanceKind. Returns the new instance's descriptor,
// or null (another module number or kind, no memory). The instance keeps callback and
// hostReserved and lives until its dispatcher receives Close; instances share nothing, so each
// may then be driven on a thread of its own.
typedef void*(VORLANX_CALL* MakeModuleFn)(std::int32_t moduleNumber, std::int32_t kind,
                                          HostCallback callback, void* hostReserved) noexcept;
}

}  // namespace vorlanx
