#include "gui/gui_pin_ref.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "gui/gui_module_base.h"
#include "host/host_opcodes.h"

namespace vorlanx {

std::uint32_t GuiPinRef::readValueBits() const noexcept {
  std::uint32_t cell = 0;
  owner->callGuiHost(GuiHostOpcode::GetValue, index, 0, &cell, 0.0f);
  return cell;
}

std::int32_t GuiPinRef::getValueInt() const noexcept {
  return static_cast<std::int32_t>(readValueBits());
}

float GuiPinRef::getValueFloat() const noexcept { return std::bit_cast<float>(readValueBits()); }

HostResult GuiPinRef::setValueInt(std::int32_t v) const noexcept {
  return owner->callGuiHost(GuiHostOpcode::SetValue, index, v, nullptr, 0.0f);
}

HostResult GuiPinRef::setValueFloat(float v) const noexcept {
  return owner->callGuiHost(GuiHostOpcode::SetValue, index, 0, nullptr, v);
}

HostResult GuiPinRef::setText(const std::string& text) const noexcept {
  return owner->callGuiHost(GuiHostOpcode::SetText, index, 0, const_cast<char*>(text.c_str()),
                            0.0f);
}

std::string GuiPinRef::getText() const noexcept {
  const auto* text = reinterpret_cast<const char*>(
      owner->callGuiHost(GuiHostOpcode::GetText, index, 0, nullptr, 0.0f));
  if (text == nullptr) return {};
  try {
    return std::string(text);
  } catch (...) {
    return {};
  }
}

std::u16string GuiPinRef::getWideText() const noexcept {
  const HostResult needed = owner->callGuiHost(GuiHostOpcode::GetWideText, index, 0, nullptr, 0.0f);
  if (needed <= 0 || needed > INT32_MAX) return {};
  const auto n = static_cast<std::size_t>(needed);
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[n]);
  if (!buffer) return {};
  std::memset(buffer.get(), 0, n * sizeof(char16_t));
  owner->callGuiHost(GuiHostOpcode::GetWideText, index, static_cast<std::int32_t>(n), buffer.get(),
                     0.0f);
  // The copy stops at the first NUL and never reads past the n characters handed out.
  std::size_t length = 0;
  while (length < n && buffer[length] != u'\0') ++length;
  try {
    return std::u16string(buffer.get(), length);
  } catch (...) {
    return {};
  }
}

}  // namespace vorlanx
