/*
 * Copies a text out of memory that may stop being readable at any byte, one piece at a time, and
 * records how the copy ended. readModuleText does the reading, problem() puts its result into
 * words, and copyModuleText joins the two, throwing only when unreadable memory cut the text
 * short.
 */
#include "vxhost/lib/module_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vxhost/lib/host_error.h"
#include "vxhost/lib/readable_memory.h"

namespace vxhost {

namespace {

// Readability changes only at page boundaries, and every system's pages are multiples of this.
constexpr std::uintptr_t Step = 4096;

std::string address(const void* at) {
  // Room for "0x", two digits per byte and the NUL: 19 characters with 8-byte pointers.
  char text[2 + 2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(at)));
  return text;
}

}  // namespace

std::string ModuleText::problem() const {
  switch (end) {
    case End::Nul:
      return {};
    case End::Bound:
      return "has no NUL within its first " + std::to_string(bound) + " bytes";
    case End::Unreadable:
      if (text.empty()) return "points to unreadable memory (" + address(unreadableAt) + ")";
      return "runs into unreadable memory after " + std::to_string(text.size()) +
             " bytes without a NUL";
  }
  return {};
}

ModuleText readModuleText(const char* text, std::size_t bound) {
  ModuleText read;
  read.bound = bound;
  if (text == nullptr) return read;
  const auto start = reinterpret_cast<std::uintptr_t>(text);
  char chunk[Step];
  while (read.text.size() < bound) {
    const std::uintptr_t at = start + read.text.size();
    // No piece crosses a multiple of Step: a text at offset 4000 is read as 96 bytes, then up to
    // 4096 at a time.
    const std::size_t wanted = std::min<std::size_t>(Step - at % Step, bound - read.text.size());
    const std::size_t got = copyReadable(reinterpret_cast<const void*>(at), wanted, chunk);
    // Searched before a short copy is judged, so a text whose NUL is the last readable byte counts
    // as complete.
    if (const void* nul = std::memchr(chunk, '\0', got)) {
      read.text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(nul) - chunk));
      return read;
    }
    read.text.append(chunk, got);
    if (got < wanted) {
      read.end = ModuleText::End::Unreadable;
      read.unreadableAt = reinterpret_cast<const void*>(at + got);
      return read;
    }
  }
  // The byte at text[bound] is not looked at, so a text of exactly bound characters ends here too.
  read.end = ModuleText::End::Bound;
  return read;
}

std::string copyModuleText(const char* text, const std::string& what, std::size_t bound) {
  ModuleText read = readModuleText(text, bound);
  if (read.end == ModuleText::End::Unreadable) throw HostError(what + " " + read.problem());
  return std::move(read.text);
}

}  // namespace vxhost
