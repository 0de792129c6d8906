/*
 * Works out which module file to load: the path given, or else the first usable one of the places
 * derived from the tool's own location. resolveModulePath drives the rest, asking
 * defaultModuleCandidates for the places, which in turn builds them from executablePath and
 * directoryOf.
 */
#include "vxhost/cli/module_search.h"

#include <cstdio>

#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace {

constexpr const char* ModuleFile = "vorlanx.sem";

}  // namespace

std::string executablePath() {
#if defined(_WIN32)
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A name that does not fit comes back cut with the full buffer size as its length, so that
  // length counts as unknown.
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating zero and cuts a long path silently, so the length is passed on
  // and a full buffer is refused.
  return length > 0 && static_cast<std::size_t>(length) < sizeof path
             ? std::string(path, static_cast<std::size_t>(length))
             : std::string();
#endif
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

namespace {

char separatorOf(const std::string& path) {
  return path.find('\\') != std::string::npos ? '\\' : '/';
}

bool exists(const std::string& path) { return moduleFileProblem(path).empty(); }

}  // namespace

std::vector<std::string> defaultModuleCandidates() {
  const std::string exe = executablePath();
  // Without the tool's own path only the bare name is left, which is looked up in the current
  // folder.
  if (exe.empty()) return {ModuleFile};
  const std::string here = directoryOf(exe);
  const char sep = separatorOf(exe);
  // For /b/p/vxhost/vxhost these are /b/p/vorlanx.sem and then /b/p/vxhost/vorlanx.sem.
  return {directoryOf(here) + sep + ModuleFile, here + sep + ModuleFile};
}

std::string resolveModulePath(const std::string& given) {
  // A named path is returned unchecked, so a bad one comes to light only when the caller uses it.
  if (!given.empty()) return given;
  const std::vector<std::string> candidates = defaultModuleCandidates();
  for (const std::string& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  std::string tried;
  for (const std::string& candidate : candidates) tried += (tried.empty() ? "" : ", ") + candidate;
  throw HostError("no module named and none beside the tool (looked for " + tried +
                  "); name the module file");
}

}  // namespace vxhost::cli
