#pragma once
// A module file that this build of the tool cannot load, told from its headers before the loader
// tries: a Windows DLL given to a Linux tool, a module of the other word size, another machine's.
// The message names the build that loads it and the command to run there; a Windows module on
// Linux is run by the Windows tool under wine, with the same arguments, when both are at hand.

#include <optional>
#include <string>
#include <vector>

namespace vxhost::cli {

struct ForeignModule {
  // "MODULE: is a 32-bit Windows module (PE, x86), which this 64-bit Linux tool cannot load; ..."
  std::string message;
  // wine, the Windows tool and the arguments, when both are at hand; else empty.
  std::vector<std::string> wineCommand;
};

// `arguments` are the tool's own, after its name. nullopt when this build loads the file, or the
// file is of no format the headers tell (the loader then says what is wrong).
std::optional<ForeignModule> foreignModule(const std::string& module,
                                           const std::vector<std::string>& arguments);

// Replaces this process by the command; returns only when it cannot be started, with the reason.
std::string runInstead(const std::vector<std::string>& command);

}  // namespace vxhost::cli
