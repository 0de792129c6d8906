#pragma once
// Copying memory that a module points the host at, as far as the system says it is readable: a
// module's pointer may lead anywhere, and a plain read of an unmapped or protected page would end
// the host. The system is asked as a debugger asks it: Linux reads the host's own memory through
// process_vm_readv, which stops at the first page it cannot read (and the mappings listed in
// /proc/self/maps stand in where the system refuses that call); Windows asks VirtualQuery.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vxhost {

// Copies the first `length` bytes at `from` into `to`, stopping where the memory stops being
// readable; answers how many bytes it copied.
std::size_t copyReadable(const void* from, std::size_t length, void* to) noexcept;

// How many of the `length` bytes at `address` lie in readable mappings of a /proc/PID/maps
// listing ("start-end perms ..." lines in address order): the mapping that holds the address and
// those that follow it without a gap, as long as each is readable.
std::size_t readableInMaps(std::string_view maps, std::uintptr_t address,
                           std::size_t length) noexcept;

}  // namespace vxhost
