#pragma once
// The identity record that getModuleProperties fills. The host provides it.

#include <cstddef>
#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

struct ModuleProperties {
  const char* moduleName;  // static text of the module, valid while it is loaded
  const char* moduleId;    // the same text
  const char* aboutText;
  std::int32_t word12;  // 64
  std::int32_t word16;  // never written: keeps what the host put there
  std::int32_t word20;  // 2230
  // Nothing after this word is written.
};

#if VORLANX_ABI32
static_assert(offsetof(ModuleProperties, moduleId) == 4);
static_assert(offsetof(ModuleProperties, aboutText) == 8);
static_assert(offsetof(ModuleProperties, word12) == 12);
static_assert(offsetof(ModuleProperties, word16) == 16);
static_assert(offsetof(ModuleProperties, word20) == 20);
static_assert(sizeof(ModuleProperties) == 24);
#endif

}  // namespace vorlanx
