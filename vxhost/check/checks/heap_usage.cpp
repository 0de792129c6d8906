/*
 * Chooses its way of measuring at compile time: a walk over every heap on Windows, the sanitizer's
 * counter, the GNU C library's statistics, or an empty answer. The sanitizer is tested before the
 * C library because a sanitized build can have both, and its malloc is not the library's.
 */
#include "vxhost/check/checks/heap_usage.h"

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#elif defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (declared here: not every compiler installs its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vxhost::check {

std::optional<std::uint64_t> heapBytesInUse() {
#if defined(_WIN32)
  std::vector<HANDLE> heaps(64);
  DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  // A count above the buffer's size means the list did not fit, so it is fetched again with room.
  if (count > heaps.size()) {
    heaps.resize(count);
    count = GetProcessHeaps(count, heaps.data());
  }
  if (count == 0) return std::nullopt;
  std::uint64_t busy = 0;
  // The second bound matters if another heap appeared between the two calls.
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    if (!HeapLock(heaps[i])) continue;
    // HeapWalk starts at the first block only when the entry is zeroed.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
#elif defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  const struct mallinfo2 info = mallinfo2();
  // Blocks served by mmap are missing from uordblks and are added from hblkhd.
  return std::uint64_t{info.uordblks} + info.hblkhd;
#else
  return std::nullopt;
#endif
}

}  // namespace vxhost::check
