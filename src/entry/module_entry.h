#pragma once
// What a module file's two exports do, for any pair of DSP and GUI classes. The shipped module
// and the do-nothing module of the benchmarks answer alike through it.

#include <cstdint>
#include <new>

#include "vorlanx/entry_points.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/module_properties.h"

namespace vorlanx {

// Module number 0 only; name and about are static texts of the module file.
inline std::int32_t describeModule(std::int32_t moduleNumber, ModuleProperties* record,
                                   const char* name, const char* about) noexcept {
  if (moduleNumber != 0 || record == nullptr) return 0;
  record->moduleName = name;
  record->moduleId = name;
  record->aboutText = about;
  record->word12 = 64;
  record->word20 = 2230;
  return 1;
}

// A new instance on the heap, or null; the instance deletes itself when the host closes it.
template <class Dsp, class Gui>
void* makeInstance(std::int32_t moduleNumber, std::int32_t kind, HostCallback callback,
                   void* hostReserved) noexcept {
  if (moduleNumber != 0) return nullptr;
  if (kind == InstanceKind::Dsp) {
    auto* instance = new (std::nothrow) Dsp(callback, hostReserved);
    return instance != nullptr ? instance->descriptor() : nullptr;
  }
  if (kind == InstanceKind::Gui) {
    auto* instance = new (std::nothrow) Gui(callback, hostReserved);
    return instance != nullptr ? instance->descriptor() : nullptr;
  }
  return nullptr;
}

}  // namespace vorlanx
