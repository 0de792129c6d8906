#include "vxhost/cli/run_options.h"

#include <stdexcept>

#include "vxhost/cli/usage_error.h"
#include "vxhost/signal/signal_spec.h"

namespace vxhost::cli {

namespace {

struct Alias {
  const char* alias;
  const char* name;
};

// The first alias of a pin is the one shown; the others are accepted as well.
constexpr Alias aliases[] = {
    {"method", "Sampling Method"},    {"rate", "Sample Rate (Hz)"}, {"false-if", "Output FALSE if "},
    {"mode", "Output FALSE if "},     {"threshold", "Threshold (TH)"}, {"th", "Threshold (TH)"},
    {"invert", "Invert output"},
};

std::string propertyList(const PinLayout& layout) {
  std::string list;
  for (const PinInfo& pin : layout.pins()) {
    if (!pin.isProperty() || !pin.onDspSide()) continue;
    if (!list.empty()) list += ", ";
    list += "\"" + pin.name + "\"";
    const std::string alias = propertyAlias(pin);
    if (!alias.empty()) list += " (" + alias + ")";
  }
  return list.empty() ? "none" : list;
}

}  // namespace

std::string propertyAlias(const PinInfo& pin) {
  for (const Alias& alias : aliases) {
    if (pin.name == alias.name) return alias.alias;
  }
  return {};
}

const PinInfo& findProperty(const PinLayout& layout, std::string_view name) {
  for (const Alias& alias : aliases) {
    if (name == alias.alias) {
      if (const PinInfo* pin = layout.findByName(alias.name); pin != nullptr && pin->isProperty()) return *pin;
    }
  }
  const PinInfo* pin = layout.findByName(name);
  if (pin == nullptr || !pin->isProperty() || !pin->onDspSide()) {
    throw UsageError("unknown property \"" + std::string(name) + "\"; the properties are " + propertyList(layout));
  }
  return *pin;
}

PropertySetting parseSetting(const PinLayout& layout, std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    throw UsageError("--set " + std::string(text) + ": expected NAME=VALUE");
  }
  const PinInfo& pin = findProperty(layout, text.substr(0, equals));
  std::string why;
  const auto value = parsePinValue(pin, text.substr(equals + 1), &why);
  if (!value) throw UsageError("--set " + std::string(text) + ": " + why);
  return PropertySetting{0, pin.row, *value};
}

PropertySetting parseChange(const PinLayout& layout, std::string_view text, double sampleRate) {
  const std::size_t colon = text.find(':');
  const std::size_t equals = text.find('=');
  if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) {
    throw UsageError("--change " + std::string(text) + ": expected TIME:NAME=VALUE, for example 1.5s:threshold=2");
  }
  const std::int64_t clock = parseClock(text.substr(0, colon), sampleRate, "--change " + std::string(text));
  const PinInfo& pin = findProperty(layout, text.substr(colon + 1, equals - colon - 1));
  std::string why;
  const auto value = parsePinValue(pin, text.substr(equals + 1), &why);
  if (!value) throw UsageError("--change " + std::string(text) + ": " + why);
  return PropertySetting{clock, pin.row, *value};
}

std::int64_t parseClock(std::string_view text, double sampleRate, const std::string& what) {
  try {
    return parseDuration(text).samplesAt(sampleRate);
  } catch (const std::invalid_argument& e) {
    throw UsageError(what + ": " + e.what());
  }
}

}  // namespace vxhost::cli
