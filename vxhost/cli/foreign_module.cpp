/*
 * Works out from a module file's headers whether this tool can load it and, if not, words a
 * message with the command that would. foreignModule compares the file's kind with the loadable
 * one, picks a build from the fixed table, has toolOf look for that build's program on disk and
 * puts the caller's arguments after it. Outside Windows, a 32-bit x86 PE module is routed through
 * wine, and wineCommand is filled when both wine and the tool were found. runInstead then takes
 * such a command and replaces the process by it.
 */
#include "vxhost/cli/foreign_module.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vxhost/check/runner/command_words.h"
#include "vxhost/cli/module_search.h"
#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/image_extent.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace {

// The builds of the tool, as the presets name their folders: build/<preset>/vxhost/vxhost.
struct Build {
  // Serves both as the folder name in the build tree and as the --preset argument in the advice to
  // build, so one word has to fit both.
  const char* preset;
  const char* title;
  const char* program;
};
constexpr Build Native{"native", "64-bit Linux", "vxhost"};
constexpr Build Linux32{"linux32", "32-bit Linux", "vxhost"};
constexpr Build Win32{"win32", "Windows (32-bit)", "vxhost.exe"};

// The error code overload makes a missing or unreadable path count as no file instead of throwing.
bool isFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(DynamicLibrary::nativePath(path), error);
}

// A path as the other build's user runs it. On Windows the other builds are Linux tools, which see
// wine's drive Z: as the Unix root.
std::string asOtherBuildSees(std::string path) {
#if defined(_WIN32)
  // Z:\src\build loses its first two characters and then has its slashes turned, giving
  // /src/build.
  if (path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

// The other build's tool beside this one in the build tree, else the path it would have there
// relative to the source tree; `found` says which.
std::string toolOf(const Build& build, bool& found) {
  // This compares pointers, not text, and holds because buildFor hands out the address of Win32
  // itself.
  if (build.program == Win32.program) {
    if (const char* given = std::getenv("VXHOST_WINDOWS_TOOL");
        given != nullptr && *given != '\0') {
      // A path set by hand wins over the search even when no file is there; found is then false,
      // so the message still names it.
      found = isFile(given);
      return given;
    }
  }
  const std::string self = executablePath();
  if (!self.empty()) {
    // Three steps up lead from build/native/vxhost/vxhost to build.
    const std::string builds = directoryOf(directoryOf(directoryOf(self)));
    const std::string candidate = builds + "/" + build.preset + "/vxhost/" + build.program;
    if (isFile(candidate)) {
      found = true;
      return asOtherBuildSees(candidate);
    }
    // An installed tool: the other one may sit beside it.
    const std::string beside = directoryOf(self) + "/" + build.program;
    // Both Linux builds call their program vxhost, so the neighbour may be this very tool, which
    // is no help.
    if (beside != self && isFile(beside)) {
      found = true;
      return asOtherBuildSees(beside);
    }
  }
  found = false;
  return std::string("build/") + build.preset + "/vxhost/" + build.program;
}

std::string commandText(const std::vector<std::string>& words) {
  return check::commandText(words, check::shellQuotedWord);
}

#if !defined(_WIN32)
std::string onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  std::size_t start = 0;
  // The test is <= so that an empty last entry is visited too: for "/bin:" the second round starts
  // at 5, the length, and looks in the current directory.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    // Directories can pass the X_OK test as well, hence the second check.
    if (::access(candidate.c_str(), X_OK) == 0 && isFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}
#endif

// The result points at one of the constants above, so callers may compare it by address; null
// means that no build fits.
const Build* buildFor(const ImageKind& kind) {
  if (kind.format == "PE" && kind.bits == 32 && kind.machineName() == "x86") return &Win32;
  if (kind.format == "ELF" && kind.bits == 32 && kind.machineName() == "x86") return &Linux32;
  if (kind.format == "ELF" && kind.bits == 64 && kind.machineName() == "x86-64") return &Native;
  return nullptr;
}

}  // namespace

std::optional<ForeignModule> foreignModule(const std::string& module,
                                           const std::vector<std::string>& arguments) {
  const std::optional<ImageKind> kind = imageKind(module);
  const ImageKind here = loadableKind();
  if (!kind || *kind == here) return std::nullopt;
  ForeignModule foreign;
  foreign.message = module + ": is a " + kind->describe() + " module, which this " +
                    here.describe() + " tool cannot load";
  const Build* build = buildFor(*kind);
  if (build == nullptr) {
    foreign.message += "; no build of vxhost loads it";
    return foreign;
  }
  bool found = false;
  const std::string tool = toolOf(*build, found);
  std::vector<std::string> command{tool};
  command.insert(command.end(), arguments.begin(), arguments.end());
#if !defined(_WIN32)
  if (build == &Win32) {
    const std::string wine = onPath("wine");
    if (found && !wine.empty()) {
      // The full path is needed here, because execv does not search PATH.
      command.insert(command.begin(), wine);
      foreign.wineCommand = command;
      foreign.message = module + ": is a " + kind->describe() +
                        " module; running the Windows tool under wine: " + commandText(command);
      return foreign;
    }
    // This command is for a person to type, so the bare word is enough.
    command.insert(command.begin(), "wine");
    foreign.message += "; run the Windows tool under wine: " + commandText(command);
    if (wine.empty()) foreign.message += " (wine is not installed here)";
    if (!found)
      foreign.message += " (build it first: cmake --preset win32 && cmake --build --preset win32)";
    return foreign;
  }
#endif
  foreign.message +=
      "; the " + std::string(build->title) + " build loads it: " + commandText(command);
  if (!found) {
    foreign.message += std::string(" (build it first: cmake --preset ") + build->preset +
                       " && cmake --build --preset " + build->preset + ")";
  }
  return foreign;
}

// The command must hold at least the program's path. A WINEDEBUG already set in the environment is
// kept, since setenv is told not to overwrite.
std::string runInstead(const std::vector<std::string>& command) {
#if defined(_WIN32)
  (void)command;
  return "not available on Windows";
#else
  // The pointers refer to the strings in command, and execv needs the null entry to find the end
  // of the list.
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // Wine's own notes about what it has not implemented are no concern of the tool's user.
  ::setenv("WINEDEBUG", "-all", 0);
  ::execv(argv[0], argv.data());
  return std::strerror(errno);
#endif
}

}  // namespace vxhost::cli
