#pragma once
// A handle to one GUI pin: reads and writes the pin's value and texts through the host. Handles
// are made by GuiModuleBase::guiPin and used at once.

#include <cstdint>
#include <string>

#include "vorlanx/abi.h"

namespace vorlanx {

class GuiModuleBase;

struct GuiPinRef {
  std::int32_t index;  // the pin's row in the pin table
  GuiModuleBase* owner;

  std::int32_t getValueInt() const noexcept;
  float getValueFloat() const noexcept;
  HostResult setValueInt(std::int32_t v) const noexcept;
  HostResult setValueFloat(float v) const noexcept;
  HostResult setText(const std::string& text) const noexcept;
  // Owned copies of the host's texts; empty when the host has none or memory runs out.
  std::string getText() const noexcept;
  std::u16string getWideText() const noexcept;

 private:
  // The 32 bits the host writes into a cell for opcode 14; 0 when it writes nothing.
  std::uint32_t readValueBits() const noexcept;
};

}  // namespace vorlanx
