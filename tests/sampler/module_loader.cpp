/*
 * Opens the module file with the platform's loader and looks up its exports by name. The
 * constructor does not throw for a failed load but leaves a message in error_, so callers check
 * loaded() before using either pointer.
 */
#include "module_loader.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorlanx::test {

// "/tmp/m" becomes "Z:\tmp\m", while "C:/m" is returned with its slash unchanged.
std::string windowsPathOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path;
  std::string converted = "Z:" + path;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

LoadedModule::LoadedModule() {
  const char* path = std::getenv("VORLANX_MODULE");
  if (path == nullptr || *path == '\0') {
    error_ = "VORLANX_MODULE does not name the module file";
    return;
  }
#if defined(_WIN32)
  const std::string file = windowsPathOf(path);
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    error_ = "LoadLibrary failed for " + file + ", error " + std::to_string(GetLastError());
    return;
  }
  handle_ = module;
  makeModule = reinterpret_cast<MakeModuleFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "makeModule")));
  getModuleProperties = reinterpret_cast<GetModulePropertiesFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "getModuleProperties")));
#else
  // RTLD_NOW makes unresolved symbols fail here, not at a later call; RTLD_LOCAL keeps the
  // module's symbols out of other libraries' lookups.
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // Kept in a variable because reading dlerror() clears it.
    const char* reason = dlerror();
    error_ = std::string("dlopen failed: ") + (reason != nullptr ? reason : path);
    return;
  }
  makeModule = reinterpret_cast<MakeModuleFn>(dlsym(handle_, "makeModule"));
  getModuleProperties = reinterpret_cast<GetModulePropertiesFn>(dlsym(handle_, "getModuleProperties"));
#endif
  if (!loaded()) error_ = std::string("exports missing from ") + path;
}

// Both export pointers are invalid once the module is unloaded.
LoadedModule::~LoadedModule() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

}  // namespace vorlanx::test
