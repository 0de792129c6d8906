#pragma once
// Names of the numbered requests on both channels, for traces and messages.

#include <cstdint>
#include <string>

#include "vxhost/lib/boundary_call.h"

namespace vxhost {

// The dispatcher opcode's name on a side, or "opcode N" when it has none.
std::string dispatcherOpcodeName(Side side, std::int32_t opcode);
// The host opcode's name on a channel, or "opcode N" when the host does not serve it.
std::string hostOpcodeName(Side side, std::int32_t opcode);
// "PinState", "Forwarded", "DelayedCall", or "type N".
std::string eventTypeName(std::int32_t type);

}  // namespace vxhost
