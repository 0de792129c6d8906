#pragma once
// The host callback carries no user pointer: its first argument, the calling instance's
// descriptor address, is how the host finds the instance's state. The registry maps descriptor
// addresses to channels, so any number of instances and hosts can exist at once, on any threads.

#include <cstdint>

#include "vorlanx/host_callback.h"
#include "vxhost/lib/host_channel.h"

namespace vxhost::callback_registry {

// The function every instance receives from makeModule.
vorlanx::HostCallback callback() noexcept;

// Serves the descriptor's calls through channel until removed. A descriptor added twice is served
// by the later channel.
void add(const void* descriptor, HostChannel* channel);
// Stops serving the descriptor through channel. The channel tells apart two instances that had
// the same address one after the other: a descriptor freed at close may be made again for a new
// instance, on another thread, and registered before the old registration is removed.
void remove(const void* descriptor, const HostChannel* channel) noexcept;

// Calls that named a descriptor the registry does not know: answered 0 and counted.
std::uint64_t unknownDescriptorCalls() noexcept;

}  // namespace vxhost::callback_registry
