/*
 * Converts a pin's value between its stored 32 bits, a module's bound variable, a GUI cell, a
 * number and the text people write or read. Integers enter through ofInt, which cuts them to the
 * data type's width, and leave through asInt, which widens them again. Values read from a bound
 * variable have the same zeroed upper bits, so equality can compare bits directly. Text passes
 * through one pair of number parsers, for defaults and user input alike.
 */
#include "vxhost/lib/pin_value.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/text.h"

namespace vxhost {

using vorlanx::PinDataType;

// A Float pin gets the number converted, not its bits: 3 becomes 3.0f. For a List, -1 is stored as
// 0xFFFF and asInt gives -1 again; for a Bool, 256 loses its upper bits and becomes 0.
PinValue PinValue::ofInt(std::int32_t dataType, std::int32_t value) noexcept {
  const auto bits = static_cast<std::uint32_t>(value);
  switch (dataType) {
    case PinDataType::Float:
      return ofFloat(static_cast<float>(value));
    // Only the bits the data type is wide, as a bound variable holds them.
    case PinDataType::List:
      return PinValue{dataType, bits & 0xFFFFu};
    case PinDataType::Bool:
      return PinValue{dataType, bits & 0xFFu};
    default:
      return PinValue{dataType, bits};
  }
}

PinValue PinValue::ofFloat(float value) noexcept {
  return PinValue{PinDataType::Float, std::bit_cast<std::uint32_t>(value)};
}

std::int32_t PinValue::asInt() const noexcept {
  switch (dataType) {
    case PinDataType::List:
      return static_cast<std::int16_t>(bits & 0xFFFFu);
    case PinDataType::Bool:
      return static_cast<std::int32_t>(bits & 0xFFu);
    case PinDataType::Float: {
      const float f = asFloat();
      // The limit as a float is 2147483648, so what passes fits an int32 after truncation. The
      // negated comparison also catches NaN, for which the cast would be undefined; NaN,
      // infinities and larger magnitudes all give 0.
      if (!(std::fabs(f) < 2147483647.0f)) return 0;
      return static_cast<std::int32_t>(f);
    }
    default:
      return static_cast<std::int32_t>(bits);
  }
}

// asInt and asFloat call each other without looping: asInt comes here only for Float, which
// returns at once from the bits.
float PinValue::asFloat() const noexcept {
  if (dataType == PinDataType::Float) return std::bit_cast<float>(bits);
  return static_cast<float>(asInt());
}

// A List value is sign-extended to fill the cell: 0xFFFF goes out as 0xFFFFFFFF, and fromGuiBits
// cuts it back to 0xFFFF.
std::uint32_t PinValue::guiBits() const noexcept {
  return dataType == PinDataType::Float ? bits : static_cast<std::uint32_t>(asInt());
}

bool hasValueWidth(std::int32_t dataType) noexcept {
  return dataType == PinDataType::List || dataType == PinDataType::Bool ||
         dataType == PinDataType::Float || dataType == PinDataType::Value32;
}

bool carriesText(const PinInfo& pin) noexcept {
  return pin.guiSide() && !hasValueWidth(pin.dataType) &&
         pin.dataType != vorlanx::PinDataType::AudioStream;
}

// The narrow types are read into a variable of their own width first, which leaves the upper bits
// zero and reads nothing past the module's variable. memcpy makes no demand on its alignment or
// declared type. A null variable or a type without a width gives zero bits.
PinValue readBound(const void* variable, std::int32_t dataType) noexcept {
  PinValue value{dataType, 0};
  if (variable == nullptr) return value;
  switch (dataType) {
    case PinDataType::List: {
      std::uint16_t v;
      std::memcpy(&v, variable, sizeof v);
      value.bits = v;
      break;
    }
    case PinDataType::Bool: {
      std::uint8_t v;
      std::memcpy(&v, variable, sizeof v);
      value.bits = v;
      break;
    }
    case PinDataType::Float:
    case PinDataType::Value32:
      std::memcpy(&value.bits, variable, sizeof value.bits);
      break;
    default:
      break;
  }
  return value;
}

// The width comes from the value's data type, not from the pin, so the value must have been made
// for the type of this variable; a wider one would overwrite what lies behind it.
void writeBound(void* variable, const PinValue& value) noexcept {
  if (variable == nullptr) return;
  switch (value.dataType) {
    case PinDataType::List: {
      const auto v = static_cast<std::uint16_t>(value.bits);
      std::memcpy(variable, &v, sizeof v);
      break;
    }
    case PinDataType::Bool: {
      const auto v = static_cast<std::uint8_t>(value.bits);
      std::memcpy(variable, &v, sizeof v);
      break;
    }
    case PinDataType::Float:
    case PinDataType::Value32:
      std::memcpy(variable, &value.bits, sizeof value.bits);
      break;
    default:
      break;
  }
}

PinValue fromGuiBits(std::int32_t dataType, std::uint32_t bits) noexcept {
  if (dataType == PinDataType::Float) return PinValue{dataType, bits};
  return PinValue::ofInt(dataType, static_cast<std::int32_t>(bits));
}

namespace {

std::optional<double> parseNumber(std::string_view text) {
  const std::string copy(trimmed(text));
  // Needed because strtod consumes nothing of an empty text, which would pass the end check below
  // and count as 0.
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed, so "2.5x" fails, and 1e999 fails by ERANGE. What strtod
  // itself accepts, such as "inf", "nan" and hexadecimal, passes.
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return std::nullopt;
  return value;
}

// Goes by the number and not its spelling, so "3.0" and "1e3" are integers. NaN fails the
// comparison with its floor and infinities fail the range, both before the cast, which is
// undefined outside int32. A double holds every int32 exactly.
std::optional<std::int32_t> parseInteger(std::string_view text) {
  const auto number = parseNumber(text);
  if (!number || *number != std::floor(*number) || *number < -2147483648.0 ||
      *number > 2147483647.0)
    return std::nullopt;
  return static_cast<std::int32_t>(*number);
}

std::string quotedItems(const PinInfo& pin) {
  std::string list;
  for (std::size_t i = 0; i < pin.items.size(); ++i) {
    if (i != 0) list += ", ";
    list += '"' + pin.items[i] + '"';
  }
  return list;
}

}  // namespace

// A default text that cannot be parsed ends as 0, like a missing one, and reports nothing. A List
// position is not checked against the number of items.
PinValue defaultValue(const PinInfo& pin) {
  if (pin.hasDefault && hasValueWidth(pin.dataType)) {
    // The default text is the value in its plain form: a List default is the item's position.
    if (pin.dataType == PinDataType::Float) {
      if (auto number = parseNumber(pin.defaultText))
        return PinValue::ofFloat(static_cast<float>(*number));
    } else if (auto integer = parseInteger(pin.defaultText)) {
      return PinValue::ofInt(pin.dataType, *integer);
    }
  }
  return PinValue::ofInt(pin.dataType, 0);
}

// *why is written only on failure and may be null.
std::optional<PinValue> parsePinValue(const PinInfo& pin, std::string_view text, std::string* why) {
  const std::string_view value = trimmed(text);
  auto fail = [&](std::string reason) -> std::optional<PinValue> {
    if (why != nullptr) *why = std::move(reason);
    return std::nullopt;
  };
  switch (pin.dataType) {
    // Item texts are tried before positions, so with the items "1,2,4" the text "2" means position
    // 1, not 2. The second loop also finds items with blanks after the comma: the list "A, B"
    // holds " B", which the trimmed input cannot equal exactly.
    case PinDataType::List: {
      for (std::size_t i = 0; i < pin.items.size(); ++i) {
        if (pin.items[i] == value)
          return PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(i));
      }
      for (std::size_t i = 0; i < pin.items.size(); ++i) {
        if (lower(trimmed(pin.items[i])) == lower(value))
          return PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(i));
      }
      if (auto position = parseInteger(value)) {
        if (*position >= 0 && static_cast<std::size_t>(*position) < pin.items.size())
          return PinValue::ofInt(pin.dataType, *position);
      }
      return fail("\"" + std::string(value) + "\" is not an item of \"" + pin.name +
                  "\"; its items are " + quotedItems(pin));
    }
    case PinDataType::Bool: {
      const std::string word = lower(value);
      if (word == "1" || word == "true" || word == "on" || word == "yes")
        return PinValue::ofInt(pin.dataType, 1);
      if (word == "0" || word == "false" || word == "off" || word == "no")
        return PinValue::ofInt(pin.dataType, 0);
      return fail("\"" + std::string(value) + "\" is not a value of the Bool pin \"" + pin.name +
                  "\"; use 0 or 1 (or false/true, off/on, no/yes)");
    }
    case PinDataType::Float: {
      if (auto number = parseNumber(value)) {
        // Written infinities and NaN are the user's to send; a finite number too large for a
        // float would silently become one.
        if (std::isfinite(*number) &&
            std::fabs(*number) > static_cast<double>(std::numeric_limits<float>::max())) {
          return fail("\"" + std::string(value) + "\" does not fit \"" + pin.name +
                      "\", a 32-bit Float pin (at most +-3.4028235e38)");
        }
        return PinValue::ofFloat(static_cast<float>(*number));
      }
      return fail("\"" + std::string(value) + "\" is not a number (\"" + pin.name +
                  "\" is a Float pin)");
    }
    case PinDataType::Value32: {
      if (auto integer = parseInteger(value)) return PinValue::ofInt(pin.dataType, *integer);
      return fail("\"" + std::string(value) + "\" is not a whole number (\"" + pin.name +
                  "\" is a Value32 pin)");
    }
    default:
      return fail("\"" + pin.name + "\" has data type " + dataTypeName(pin.dataType) +
                  ", whose values the host cannot set");
  }
}

std::string formatFloat(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const double v = static_cast<double>(value);
  char text[64];
  // Whole numbers are written out in full, so 40 is "40" and not "4e+01", which the digit search
  // below would find first.
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
  }
  // The fewest significant digits that read back as the same float, written without an exponent
  // where that stays short.
  int digits = 1;
  // Nine digits always identify a 32-bit float, so the loop may end at 9 without a test; the text
  // is built anew below either way.
  for (; digits < 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtof(text, nullptr) == value) break;
  }
  // The decimal exponent of the value as rounded to those digits.
  char scientific[64];
  // Taken after rounding, since rounding can carry into the next power of ten. The float nearest
  // 0.0001 lies just below it, but one digit rounds it to 1e-04; magnitude -4 then gives 0 + 4
  // decimals, "0.0001", where -5 would add a needless zero.
  std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, v);
  const int magnitude = std::atoi(std::strchr(scientific, 'e') + 1);
  if (magnitude >= -6 && magnitude < 15) {
    std::snprintf(text, sizeof text, "%.*f", std::max(0, digits - 1 - magnitude), v);
  } else {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
  }
  return text;
}

std::string formatPinValue(const PinInfo& pin, const PinValue& value) {
  switch (pin.dataType) {
    case PinDataType::List: {
      // A stored position may lie outside the list, even below zero after sign extension; it is
      // then shown as "item -1", a form parsePinValue does not take back as a position.
      const std::int32_t position = value.asInt();
      if (position >= 0 && static_cast<std::size_t>(position) < pin.items.size())
        return pin.items[static_cast<std::size_t>(position)];
      return "item " + std::to_string(position);
    }
    case PinDataType::Float:
      return formatFloat(value.asFloat());
    default:
      return std::to_string(value.asInt());
  }
}

}  // namespace vxhost
