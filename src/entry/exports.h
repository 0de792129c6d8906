#pragma once
// The module file's two exports, by their plain names (ordinals 1 and 2 on Windows).

#include <cstdint>
#include <type_traits>

#include "vorlanx/entry_points.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/module_properties.h"

#if defined(_WIN32)
#define VORLANX_EXPORT
#else
#define VORLANX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Module number 0: fills record and returns 1. Any other number: returns 0, record untouched.
VORLANX_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t moduleNumber, vorlanx::ModuleProperties* record) noexcept;

// Kind 1: a new DSP instance, kind 2: a new GUI instance; returns the address of its descriptor.
// Null for another module number or kind, or when memory runs out. The instance lives until its
// dispatcher receives the close request.
VORLANX_EXPORT void* VORLANX_CALL makeModule(std::int32_t moduleNumber, std::int32_t kind,
                                             vorlanx::HostCallback callback,
                                             void* hostReserved) noexcept;
}

// The exports are what a host resolves through the pointer types of the ABI.
static_assert(std::is_same_v<decltype(&::getModuleProperties), vorlanx::GetModulePropertiesFn>);
static_assert(std::is_same_v<decltype(&::makeModule), vorlanx::MakeModuleFn>);
