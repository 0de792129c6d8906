// The texts of a GUI pin. They live apart from the pin's values because copying a text can run out
// of memory, and catching that needs the C++ exception runtime: a module that exchanges no texts,
// as Vorlanx, links none of this file and so none of that runtime.
#include "gui/gui_pin_ref.h"

#include <cstring>
#include <memory>
#include <new>

#include "gui/gui_module_base.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {

HostResult GuiPinRef::setText(const std::string& text) const noexcept {
  return owner->callGuiHost(GuiHostOpcode::SetText, index, 0, const_cast<char*>(text.c_str()),
                            0.0f);
}

std::string GuiPinRef::getText() const noexcept {
  const auto* text = reinterpret_cast<const char*>(
      owner->callGuiHost(GuiHostOpcode::GetText, index, 0, nullptr, 0.0f));
  if (text == nullptr) {
    owner->hostPolicy().adapt(HostMisbehaviour::NullText);
    return {};
  }
  try {
    return std::string(text);
  } catch (...) {
    return {};
  }
}

std::u16string GuiPinRef::getWideText() const noexcept {
  const HostResult needed = owner->callGuiHost(GuiHostOpcode::GetWideText, index, 0, nullptr, 0.0f);
  if (needed <= 0 || needed > INT32_MAX) {
    owner->hostPolicy().adapt(HostMisbehaviour::TextLengthOutOfRange);
    return {};
  }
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
