#pragma once
// A text a module hands the host (its name, id and about text, a pin's name, default and list, a
// text its GUI instance sets), copied out of the module's memory only as far as that memory is
// readable. A text that runs into unreadable memory before its NUL is the module's fault, and the
// message names the text. No text is read past a bound.

#include <cstddef>
#include <string>

namespace vxhost {

constexpr std::size_t ModuleTextBound = std::size_t{1} << 16;

struct ModuleText {
  enum class End { Nul, Bound, Unreadable };
  std::string text;  // the bytes before the NUL, or all that were read
  End end = End::Nul;
  std::size_t bound = ModuleTextBound;
  const void* unreadableAt = nullptr;  // the first byte that could not be read

  bool complete() const noexcept { return end == End::Nul; }
  // What is wrong, to follow the text's name in a message ("runs into unreadable memory after 100
  // bytes without a NUL"); empty for a complete text.
  std::string problem() const;
};

// A null pointer is no text: empty and complete.
ModuleText readModuleText(const char* text, std::size_t bound = ModuleTextBound);

// The text, cut at the bound where it is longer; a HostError "WHAT PROBLEM" ("the module's name
// runs into unreadable memory ...") where it is not readable up to its NUL or the bound.
std::string copyModuleText(const char* text, const std::string& what,
                           std::size_t bound = ModuleTextBound);

}  // namespace vxhost
