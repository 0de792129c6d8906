/*
 * Moves a pin's value through the owner's callGuiHost: reads share one 32-bit cell, and writes
 * pick the argument matching the type.
 */
#include "gui/gui_pin_ref.h"

#include <bit>

#include "gui/gui_module_base.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {

std::uint32_t GuiPinRef::readValueBits() const noexcept {
  std::uint32_t cell = 0;
  owner->callGuiHost(GuiHostOpcode::GetValue, index, 0, &cell, 0.0f);
  return cell;
}

std::int32_t GuiPinRef::getValueInt() const noexcept {
  return static_cast<std::int32_t>(readValueBits());
}

// Reinterprets the bits without converting: 0x3F800000 gives 1.0f here but 1065353216 from
// getValueInt.
float GuiPinRef::getValueFloat() const noexcept { return std::bit_cast<float>(readValueBits()); }

HostResult GuiPinRef::setValueInt(std::int32_t v) const noexcept {
  return owner->callGuiHost(GuiHostOpcode::SetValue, index, v, nullptr, 0.0f);
}

HostResult GuiPinRef::setValueFloat(float v) const noexcept {
  return owner->callGuiHost(GuiHostOpcode::SetValue, index, 0, nullptr, v);
}

}  // namespace vorlanx
