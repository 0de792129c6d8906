#include "vxhost/lib/readable_memory.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#endif

namespace vxhost {

namespace {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool readable = false;
};

// One line of a maps listing; false when it does not start "start-end perms".
bool parseMapping(std::string_view line, Mapping& mapping) noexcept {
  const char* at = line.data();
  const char* const stop = line.data() + line.size();
  auto [afterStart, startError] = std::from_chars(at, stop, mapping.start, 16);
  if (startError != std::errc() || afterStart == stop || *afterStart != '-') return false;
  auto [afterEnd, endError] = std::from_chars(afterStart + 1, stop, mapping.end, 16);
  if (endError != std::errc() || afterEnd == stop || *afterEnd != ' ' || afterEnd + 1 == stop)
    return false;
  mapping.readable = afterEnd[1] == 'r';
  return mapping.start < mapping.end;
}

}  // namespace

std::size_t readableInMaps(std::string_view maps, std::uintptr_t address,
                           std::size_t length) noexcept {
  std::uintptr_t reached = address;  // everything below is known readable
  const std::uintptr_t wanted = address + std::min<std::uintptr_t>(length, UINTPTR_MAX - address);
  while (!maps.empty() && reached < wanted) {
    const std::size_t lineEnd = maps.find('\n');
    const std::string_view line = maps.substr(0, lineEnd);
    maps.remove_prefix(lineEnd == std::string_view::npos ? maps.size() : lineEnd + 1);
    Mapping mapping;
    if (!parseMapping(line, mapping) || mapping.end <= reached) continue;
    if (mapping.start > reached || !mapping.readable) break;
    reached = mapping.end;
  }
  return static_cast<std::size_t>(std::min(reached, wanted) - address);
}

namespace {

#if defined(_WIN32)

constexpr DWORD ReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                      PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                      PAGE_EXECUTE_WRITECOPY;

// Copies from the start of `from` as far as its region of like pages is readable.
std::size_t copyStep(const unsigned char* from, std::size_t length, unsigned char* to) noexcept {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(from, &region, sizeof region) != sizeof region) return 0;
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
      (region.Protect & ReadableProtections) == 0) {
    return 0;
  }
  const auto* regionEnd = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize;
  const std::size_t step =
      std::min<std::size_t>(length, static_cast<std::size_t>(regionEnd - from));
  std::memcpy(to, from, step);
  return step;
}

#else

// The listing of this process's mappings, read whole; empty when it cannot be read.
std::string ownMaps() {
  std::string text;
  const int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char buffer[4096];
  while (true) {
    const ssize_t got = read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(file);
  return text;
}

std::size_t copyByMaps(const unsigned char* from, std::size_t length, unsigned char* to) noexcept {
  try {
    const std::size_t readable =
        readableInMaps(ownMaps(), reinterpret_cast<std::uintptr_t>(from), length);
    std::memcpy(to, from, readable);
    return readable;
  } catch (...) {
    return 0;
  }
}

// The call copies up to the first page it cannot read and answers how many bytes it copied; it
// fails with EFAULT when the first byte asked for is unreadable.
std::size_t copyStep(const unsigned char* from, std::size_t length, unsigned char* to) noexcept {
  while (true) {
    iovec local{to, length};
    iovec remote{const_cast<unsigned char*>(from), length};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EFAULT) return 0;
    // Refused (a kernel without the call, or a sandbox that filters it): the mappings tell.
    return copyByMaps(from, length, to);
  }
}

#endif

}  // namespace

std::size_t copyReadable(const void* from, std::size_t length, void* to) noexcept {
  // Step by step until a step copies nothing, so that only unreadable memory ends the copy.
  const auto* source = static_cast<const unsigned char*>(from);
  auto* target = static_cast<unsigned char*>(to);
  std::size_t copied = 0;
  while (copied < length) {
    const std::size_t step = copyStep(source + copied, length - copied, target + copied);
    if (step == 0) break;
    copied += step;
  }
  return copied;
}

}  // namespace vxhost
