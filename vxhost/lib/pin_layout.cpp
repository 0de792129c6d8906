/*
 * Builds the host's own copy of a module's pin table by asking for row after row until the module
 * answers false, then serves lookups by row, by DSP index and by name. Reading numbers the DSP
 * pins as it goes, so rowOfDsp_ leads from a DSP index back to its row. The functions for
 * directions, data types and states put codes into words and show an unknown code by its number.
 */
#include "vxhost/lib/pin_layout.h"

#include <cctype>
#include <cstring>

#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_text.h"
#include "vxhost/lib/text.h"

namespace vxhost {

namespace {

// Empty items are kept, because an item's position is its value: "A,,B" gives three items with "B"
// at position 2, and an empty list text gives one empty item.
std::vector<std::string> splitItems(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    items.push_back(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

PinLayout PinLayout::read(const RowQuery& query, std::int32_t maxRows) {
  PinLayout layout;
  for (std::int32_t row = 0;; ++row) {
    vorlanx::PinProperties record;
    std::memset(&record, 0, sizeof record);
    if (!query(row, record)) break;
    // Checked only after the module has answered true, so a table of exactly maxRows rows passes
    // and the next true answer throws. This ends the loop for a module that never answers false.
    if (row >= maxRows) {
      throw HostError("the module describes more than " + std::to_string(maxRows) + " pins");
    }
    PinInfo pin;
    pin.row = row;
    pin.variable = record.variable;
    pin.direction = record.direction;
    pin.dataType = record.dataType;
    const std::string where = "pin-table row " + std::to_string(row);
    pin.name = copyModuleText(record.name, "the name of " + where);
    const std::string pinWhere = where + " \"" + pin.name + "\"";
    // Taken from the pointer, which keeps a row that wrote an empty text apart from one that wrote
    // none.
    pin.hasDefault = record.defaultText != nullptr;
    pin.defaultText = copyModuleText(record.defaultText, "the default text of " + pinWhere);
    pin.hasList = record.listText != nullptr;
    pin.listText = copyModuleText(record.listText, "the list text of " + pinWhere);
    if (pin.hasList) pin.items = splitItems(pin.listText);
    pin.flags = record.flags;
    pin.reserved = record.reserved;
    // The size before the push is the next free DSP index. With rows 0 and 2 on the DSP side and
    // row 1 GUI-only, the indices are 0, -1, 1 and rowOfDsp_ holds 0, 2.
    if (vorlanx::rowHasDspPin(record.flags)) {
      pin.dspIndex = static_cast<std::int32_t>(layout.rowOfDsp_.size());
      layout.rowOfDsp_.push_back(row);
    }
    layout.pins_.push_back(std::move(pin));
  }
  return layout;
}

// The pointer leads into pins_, so it must not outlive the layout.
const PinInfo* PinLayout::row(std::int32_t row) const noexcept {
  if (row < 0 || row >= rowCount()) return nullptr;
  return &pins_[static_cast<std::size_t>(row)];
}

const PinInfo* PinLayout::dspPin(std::int32_t dspIndex) const noexcept {
  if (dspIndex < 0 || dspIndex >= dspPinCount()) return nullptr;
  return row(rowOfDsp_[static_cast<std::size_t>(dspIndex)]);
}

const PinInfo* PinLayout::findByName(std::string_view name) const noexcept {
  for (const PinInfo& pin : pins_) {
    if (pin.name == name) return &pin;
  }
  // A second pass, so that an exact match in a later row wins over a loose match in an earlier
  // one. Within a pass the lowest row wins.
  for (const PinInfo& pin : pins_) {
    if (equalIgnoringCase(trimmed(pin.name), trimmed(name))) return &pin;
  }
  return nullptr;
}

std::string directionName(std::int32_t direction) {
  switch (direction) {
    case vorlanx::PinDirection::In:
      return "In";
    case vorlanx::PinDirection::Out:
      return "Out";
    case vorlanx::PinDirection::Property:
      return "Property";
    default:
      return "direction " + std::to_string(direction);
  }
}

std::string dataTypeName(std::int32_t dataType) {
  switch (dataType) {
    case vorlanx::PinDataType::List:
      return "List";
    case vorlanx::PinDataType::Bool:
      return "Bool";
    case vorlanx::PinDataType::AudioStream:
      return "AudioStream";
    case vorlanx::PinDataType::Float:
      return "Float";
    case vorlanx::PinDataType::Value32:
      return "Value32";
    default:
      return "type " + std::to_string(dataType);
  }
}

std::string stateName(std::int32_t state) {
  switch (state) {
    case vorlanx::PinState::Static:
      return "Static";
    case vorlanx::PinState::OneShot:
      return "OneShot";
    case vorlanx::PinState::Streaming:
      return "Streaming";
    default:
      return "state " + std::to_string(state);
  }
}

// Names appear in the order of the add calls below, and bits without a name here leave no trace in
// the text.
std::string flagNames(std::uint32_t flags) {
  std::string names;
  auto add = [&](std::uint32_t bit, const char* name) {
    if ((flags & bit) == 0) return;
    if (!names.empty()) names += '|';
    names += name;
  };
  add(vorlanx::PinFlag::AutoDuplicate, "AutoDuplicate");
  add(vorlanx::PinFlag::GuiSide, "GuiSide");
  add(vorlanx::PinFlag::BothSides, "BothSides");
  return names;
}

}  // namespace vxhost
