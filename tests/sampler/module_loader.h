#pragma once
// Loads the built module file, whose path the test run passes in VORLANX_MODULE, and resolves its
// two exports, so a test can drive the real artifact rather than the linked-in code.

#include <string>

#include "entry/exports.h"

namespace vorlanx::test {

class LoadedModule {
 public:
  LoadedModule();
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return makeModule != nullptr && getModuleProperties != nullptr; }
  const std::string& error() const { return error_; }

  MakeModuleFn makeModule = nullptr;
  GetModulePropertiesFn getModuleProperties = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// A Unix path as a Windows program under wine sees it: on drive Z:, with backslashes. A path that
// already names a drive is left as it is.
std::string windowsPathOf(const std::string& path);

}  // namespace vorlanx::test
