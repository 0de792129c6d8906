#pragma once
// The host's side of one instance's callback: what a module's host call is answered by.

#include <cstdint>

#include "vorlanx/abi.h"

namespace vxhost {

// Who ends an instance that the host adopted rather than made through makeModule: the host sends
// Close when its driver is destroyed; the caller keeps an instance it owns (one on its stack) and
// the driver only stops serving it.
enum class Ownership { Host, Caller };

class HostChannel {
 public:
  virtual ~HostChannel() = default;
  // Runs inside the module's call; must not throw. Unknown opcodes answer 0.
  virtual vorlanx::HostResult serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                    void* pointer, float option) noexcept = 0;
};

}  // namespace vxhost
