#pragma once
// How many bytes of this process's heap are allocated and not yet freed, by whichever allocator
// serves malloc and operator new here: the sanitizer's in a sanitized build, the C library's
// otherwise, every heap of the process on Windows. Exact enough to see a few hundred bytes left
// behind per instance over hundreds of instances; not meant for anything that must be cheap.

#include <cstdint>
#include <optional>

namespace vxhost::check {

// Empty where this process cannot tell.
std::optional<std::uint64_t> heapBytesInUse();

}  // namespace vxhost::check
