#pragma once
// Turning the user's words into what a patch takes: pin names or their short forms into pin rows,
// value texts into pin values, times into clocks.
//
// A pin is named by its name (exact, or ignoring case and surrounding blanks), or by a short form
// taken from the names of the module's own pins: a word of the name ("method" for "Sampling
// Method", "th" for "Threshold (TH)"), consecutive words joined by '-' ("false-if" for "Output
// FALSE if "), or the start of one of those, as long as it names one pin alone among those it
// could name. The module's alias shown for a pin is its last word outside parentheses (with the
// word before it when shorter than three letters), leaving out a last word another pin shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost::cli {

// The short name shown for a property of the layout ("method" for "Sampling Method"), empty when
// the pin is no property on the DSP side or no short name names it alone.
std::string propertyAlias(const PinLayout& layout, const PinInfo& pin);
// Every short name a user may know the property by: that one, the abbreviation the name gives in
// parentheses ("th" for "Threshold (TH)") and the names kept from earlier versions ("mode").
std::vector<std::string> propertyAliases(const PinLayout& layout, const PinInfo& pin);

// A property pin on the DSP side by name or short form. Throws UsageError listing the properties.
const PinInfo& findProperty(const PinLayout& layout, std::string_view name);
// An output pin by name or short form, for --watch. Throws UsageError listing the outputs.
const PinInfo& findOutput(const PinLayout& layout, std::string_view name);
// An AudioStream input by name or short form, for -i PIN=SIGNAL. Throws UsageError listing them.
const PinInfo& findStreamInput(const PinLayout& layout, std::string_view name);

// A property setting as the user wrote it, split before the module is loaded.
struct PropertyText {
  std::string option;  // "--set method=All", for messages
  std::int64_t clock = 0;
  std::string name;
  std::string value;
};

// "NAME=VALUE", as given to --set. Throws UsageError naming the option and what is wrong.
PropertyText splitSetting(std::string_view text);
// "TIME:NAME=VALUE", as given to --change; TIME as for --duration.
PropertyText splitChange(std::string_view text, double sampleRate);

struct PropertySetting {
  std::int64_t clock = 0;  // 0 for a setting at the start
  std::int32_t row = 0;
  PinValue value;
  std::optional<std::string> text;  // the text, for a pin that carries text
};

// The setting against the module's pins. Throws UsageError.
PropertySetting resolveProperty(const PinLayout& layout, const PropertyText& text);

// A time in samples at a sample rate: "1.5", "1.5s", "250ms", "2min", "1h", "22050smp". Throws
// UsageError, also for a time longer than the longest run.
std::int64_t parseClock(std::string_view text, double sampleRate, const std::string& what);

}  // namespace vxhost::cli
