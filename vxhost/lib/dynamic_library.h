#pragma once
// A shared library loaded by path: dlopen on POSIX systems, LoadLibrary on Windows.

#include <string>

namespace vxhost {

class DynamicLibrary {
 public:
  // Throws HostError naming the path and the system's reason when the file cannot be loaded.
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported symbol, or null.
  void* symbol(const char* name) const noexcept;
  // Windows: the address exported under an ordinal; null elsewhere or when there is none.
  void* ordinal(unsigned number) const noexcept;
  const std::string& path() const noexcept { return path_; }

  // The path in the form the system's loader takes. On Windows a Unix path ("/work/x.sem") is
  // turned into the drive that wine maps to the Unix root ("Z:\work\x.sem"); elsewhere unchanged.
  static std::string nativePath(const std::string& path);

 private:
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace vxhost
