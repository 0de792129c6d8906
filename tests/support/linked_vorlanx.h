#pragma once
// The module linked into the test program, as the host library's ModuleLibrary: reached through
// its two exports, like the module file, without loading a file.

#include <memory>

#include "entry/exports.h"
#include "vxhost/lib/module_library.h"

namespace vorlanx::test {

inline const vxhost::LinkedExports linkedVorlanxExports{&::getModuleProperties, &::makeModule,
                                                        "vorlanx (linked)"};

inline const std::shared_ptr<const vxhost::ModuleLibrary>& linkedVorlanx() {
  static const auto module = vxhost::ModuleLibrary::linked(linkedVorlanxExports);
  return module;
}

}  // namespace vorlanx::test
