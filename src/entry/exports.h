#pragma once
// The module file's two exports, by their plain names (ordinals 1 and 2 on Windows).

#include <cstdint>

#include "entry/module_properties.h"
#include "host/host_callback.h"

#if defined(_WIN32)
#define VORLANX_EXPORT
#else
#define VORLANX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Module number 0: fills record and returns 1. Any other number: returns 0, record untouched.
VORLANX_EXPORT std::int32_t getModuleProperties(std::int32_t moduleNumber,
                                                vorlanx::ModuleProperties* record) noexcept;

// Kind 1: a new DSP instance, kind 2: a new GUI instance; returns the address of its descriptor.
// Null for another module number or kind, or when memory runs out. The instance lives until its
// dispatcher receives the close request.
VORLANX_EXPORT void* makeModule(std::int32_t moduleNumber, std::int32_t kind,
                                vorlanx::HostCallback callback, void* hostReserved) noexcept;
}

namespace vorlanx {
// Pointer types of the two exports, as a host resolves them.
using GetModulePropertiesFn = decltype(&::getModuleProperties);
using MakeModuleFn = decltype(&::makeModule);
}  // namespace vorlanx
