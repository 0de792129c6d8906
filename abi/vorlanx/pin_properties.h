#pragma once
// How a module describes one of its pins to the host, and the codes used in that description.

#include <cstddef>
#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

struct PinDirection {
  static constexpr std::int32_t In = 0;
  static constexpr std::int32_t Out = 1;
  static constexpr std::int32_t Property = 3;  // a user setting; carries a defaultText
};

// Decides the width of a pin's value in its bound variable or in a DspPin's own storage.
struct PinDataType {
  static constexpr std::int32_t List = 0;         // signed 16-bit position in listText
  static constexpr std::int32_t Bool = 4;         // 8 bits, 0 false, anything else true
  static constexpr std::int32_t AudioStream = 5;  // address of a buffer of 32-bit float samples
  static constexpr std::int32_t Float = 6;        // 32-bit float
  static constexpr std::int32_t Value32 = 8;      // 32-bit value
};

// The flag bits the framework reads; every other bit goes to the host untouched.
struct PinFlag {
  static constexpr std::uint32_t AutoDuplicate =
      0x8;  // on the last row: surplus DSP slots copy its type
  static constexpr std::uint32_t GuiSide = 0x400;  // a GUI pin: no DspPin unless BothSides
  static constexpr std::uint32_t BothSides =
      0x8000;  // with GuiSide, the pin gets a DspPin all the same
};

// Which rows of a pin table get a DSP pin, and so a DSP index: every row but a GUI-side one that
// is not also marked for both sides. DSP indices follow the table order of these rows.
constexpr bool rowHasDspPin(std::uint32_t flags) noexcept {
  return (flags & PinFlag::GuiSide) == 0 || (flags & PinFlag::BothSides) != 0;
}

struct PinState {
  static constexpr std::int32_t Static = 0;
  static constexpr std::int32_t OneShot = 1;  // handled once, then back to Static
  static constexpr std::int32_t Streaming = 2;
};

// One row of a pin table, asked for with DspOpcode::GetPinProperties. Provided by the caller of
// getPinProperties (the host, or the framework's open). A row writes only the words that describe
// its pin; every other word keeps what the caller put there. All texts are constants of the
// module, valid while it is loaded.
struct PinProperties {
  void* variable;          // the instance's storage bound to the pin, or null
  std::int32_t direction;  // PinDirection
  std::int32_t dataType;   // PinDataType
  const char* name;
  const char* defaultText;  // the default value as text
  const char* listText;     // List pins: the item names, comma-separated
  std::uint32_t flags;      // PinFlag bits and bits for the host alone
  std::int32_t reserved;    // never written by the module
};

#if VORLANX_ABI32
static_assert(sizeof(PinProperties) == 32);
static_assert(offsetof(PinProperties, direction) == 4);
static_assert(offsetof(PinProperties, dataType) == 8);
static_assert(offsetof(PinProperties, name) == 12);
static_assert(offsetof(PinProperties, defaultText) == 16);
static_assert(offsetof(PinProperties, listText) == 20);
static_assert(offsetof(PinProperties, flags) == 24);
static_assert(offsetof(PinProperties, reserved) == 28);
#endif

}  // namespace vorlanx
