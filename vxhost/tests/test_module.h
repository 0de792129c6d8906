#pragma once
// What the host tests share: the module under test (the built vorlanx.sem, named by the
// VORLANX_MODULE environment variable), the test modules built beside it, and small helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost::test {

inline std::string modulePath() {
  const char* path = std::getenv("VORLANX_MODULE");
  return path != nullptr ? path : "";
}

// Loaded once per test program; instances keep it loaded for as long as they need it.
inline std::shared_ptr<const ModuleLibrary> module() {
  static const std::shared_ptr<const ModuleLibrary> library = ModuleLibrary::load(modulePath());
  return library;
}

inline std::int32_t rowOf(const Patch& patch, const char* name) {
  const PinInfo* pin = patch.pins().findByName(name);
  if (pin == nullptr) throw HostError(std::string("no pin named ") + name);
  return pin->row;
}

// Sets a property by its name and the value as a person writes it.
inline void set(Patch& patch, const char* name, const char* text) {
  const PinInfo& pin = *patch.pins().row(rowOf(patch, name));
  std::string why;
  const auto value = parsePinValue(pin, text, &why);
  if (!value) throw HostError(why);
  patch.setProperty(pin.row, *value);
}

inline void setAt(Patch& patch, std::int64_t clock, const char* name, const char* text) {
  const PinInfo& pin = *patch.pins().row(rowOf(patch, name));
  std::string why;
  const auto value = parsePinValue(pin, text, &why);
  if (!value) throw HostError(why);
  patch.setPropertyAt(clock, pin.row, *value);
}

}  // namespace vxhost::test
