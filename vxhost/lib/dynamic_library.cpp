/*
 * Wraps the system loader so that a constructed object holds an open library until its destructor
 * releases it. One of two implementations is compiled, for Windows or for POSIX loaders. A failed
 * load throws from the constructor, so no destructor runs and the lookups can rely on having a
 * handle. The addresses they return must not be used once the object is gone.
 */
#include "vxhost/lib/dynamic_library.h"

#include "vxhost/lib/host_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vxhost {

std::string DynamicLibrary::nativePath(const std::string& path) {
#if defined(_WIN32)
  if (path.empty() || path[0] != '/') return path;
  std::string converted = "Z:" + path;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
#else
  return path;
#endif
}

#if defined(_WIN32)

namespace {
std::string lastErrorText() {
  // Read first, because later system calls may overwrite the thread's last error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  // The system allocates the buffer, hence the cast address of text and the LocalFree below.
  // Inserts are ignored, so a %1 stays in the text.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length != 0 && text != nullptr ? std::string(text, length)
                                                      : "system error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}
}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path) {
  // No error boxes: a missing dependency must come back as an error, not a dialog.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  handle_ = LoadLibraryA(nativePath(path).c_str());
  // Taken before the error mode is restored, since that call could change the last error.
  const std::string reason = handle_ == nullptr ? lastErrorText() : std::string();
  SetErrorMode(previous);
  if (handle_ == nullptr) {
    // Some system texts keep a placeholder for the file ("Bad EXE format for %1.").
    std::string text = reason;
    // The search resumes behind the inserted path, so a path that itself contains %1 cannot keep
    // the loop running forever.
    for (std::size_t at = text.find("%1"); at != std::string::npos;
         at = text.find("%1", at + path.size())) {
      text.replace(at, 2, path);
    }
    throw HostError(path + ": cannot be loaded: " + text);
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* DynamicLibrary::ordinal(unsigned number) const noexcept {
  // An ordinal travels in the low 16 bits of the name pointer with the rest zero, so number must
  // not exceed 65535.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_),
                     reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(number))));
}

#else

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path) {
  // dlopen searches the library path for a bare name; a module is always named by its file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // one module's symbols from resolving another's.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw HostError(path +
                    ": cannot be loaded: " + (reason != nullptr ? reason : "unknown reason"));
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const noexcept { return dlsym(handle_, name); }

void* DynamicLibrary::ordinal(unsigned) const noexcept { return nullptr; }

#endif

}  // namespace vxhost
