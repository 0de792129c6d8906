#pragma once
// Turning the user's words into what a patch takes: property names or aliases into pin rows,
// value texts into pin values, times into clocks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost::cli {

// The short name the tool accepts for a property of this module ("method" for "Sampling Method"),
// empty when the pin has none.
std::string propertyAlias(const PinInfo& pin);

// A property pin by its name (exact, or ignoring case and surrounding blanks) or its alias.
// Throws UsageError listing the properties.
const PinInfo& findProperty(const PinLayout& layout, std::string_view name);

struct PropertySetting {
  std::int64_t clock = 0;  // 0 for a setting at the start
  std::int32_t row = 0;
  PinValue value;
};

// "NAME=VALUE", as given to --set. Throws UsageError naming the option and what is wrong.
PropertySetting parseSetting(const PinLayout& layout, std::string_view text);
// "TIME:NAME=VALUE", as given to --change; TIME as for --duration.
PropertySetting parseChange(const PinLayout& layout, std::string_view text, double sampleRate);

// A time in samples at a sample rate: "1.5", "1.5s", "250ms", "22050smp". Throws UsageError.
std::int64_t parseClock(std::string_view text, double sampleRate, const std::string& what);

}  // namespace vxhost::cli
