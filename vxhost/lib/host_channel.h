#pragma once
// The host's side of one instance's callback: what a module's host call is answered by.

#include <cstdint>

#include "host/abi.h"

namespace vxhost {

class HostChannel {
 public:
  virtual ~HostChannel() = default;
  // Runs inside the module's call; must not throw. Unknown opcodes answer 0.
  virtual vorlanx::HostResult serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                    void* pointer, float option) noexcept = 0;
};

}  // namespace vxhost
