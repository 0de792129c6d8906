#pragma once
// The value of a pin as the host stores it: a data type and 32 bits. It is written into and read
// from a module's bound variable with the width the data type gives (List 16 bits, Bool 8 bits,
// Float and Value32 32 bits); other data types have no width the host knows and are not touched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlanx/pin_properties.h"

namespace vxhost {

struct PinInfo;

struct PinValue {
  std::int32_t dataType = vorlanx::PinDataType::Value32;
  std::uint32_t bits = 0;

  static PinValue ofInt(std::int32_t dataType, std::int32_t value) noexcept;
  static PinValue ofFloat(float value) noexcept;

  // The value as an integer: List sign-extends its 16 bits, Bool gives its 8 bits, Float truncates.
  std::int32_t asInt() const noexcept;
  float asFloat() const noexcept;
  // The 32 bits a GUI pin holds for this value (GUI host opcode 14): float bits for Float pins,
  // the integer otherwise.
  std::uint32_t guiBits() const noexcept;

  friend bool operator==(const PinValue&, const PinValue&) = default;
};

// Whether the host knows how wide a data type's value is.
bool hasValueWidth(std::int32_t dataType) noexcept;
// A GUI-side pin of a data type the binary interface leaves unnamed: its value is the text the
// GUI side reads and writes (GUI host opcodes 6 and 7), starting as its default text.
bool carriesText(const PinInfo& pin) noexcept;
// Reads and writes a bound variable with the data type's width; harmless for a null variable.
PinValue readBound(const void* variable, std::int32_t dataType) noexcept;
void writeBound(void* variable, const PinValue& value) noexcept;

// The value of a GUI pin cell for a pin of this data type.
PinValue fromGuiBits(std::int32_t dataType, std::uint32_t bits) noexcept;

// A pin's default: its defaultText read by its data type (a List default is the item position).
// Rows without a default text start at 0.
PinValue defaultValue(const PinInfo& pin);

// A value as a person writes it for this pin: a List item by its text (or its position), a Bool as
// 0/1/true/false/on/off/yes/no, a Float or Value32 as a number. On failure, *why says what is wrong
// and what would be valid.
std::optional<PinValue> parsePinValue(const PinInfo& pin, std::string_view text, std::string* why);

// The value as a person reads it: "End" for a List item, "1" for a Bool, "2.5" for a Float.
std::string formatPinValue(const PinInfo& pin, const PinValue& value);
// A 32-bit float with as few digits as give it back exactly ("40", "0.1", "2.5").
std::string formatFloat(float value);

}  // namespace vxhost
