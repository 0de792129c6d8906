#pragma once
// A module's pin table as the host reads it (DSP dispatcher opcode 6, one row at a time), with the
// DSP index each row gets by the flag rule: every row gets the next DSP index except a GUI-side
// row without BothSides, which lives on the GUI side only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlanx/pin_properties.h"

namespace vxhost {

struct PinInfo {
  std::int32_t row = 0;        // pin-table index, used by the GUI side
  std::int32_t dspIndex = -1;  // position in the DSP pin array; -1 for a GUI-only pin
  void* variable = nullptr;    // bound storage in the instance that was asked
  std::int32_t direction = 0;  // vorlanx::PinDirection
  std::int32_t dataType = 0;   // vorlanx::PinDataType
  std::string name;
  bool hasDefault = false;  // the row wrote a defaultText
  std::string defaultText;
  bool hasList = false;  // the row wrote a listText
  std::string listText;
  std::vector<std::string> items;  // listText split at its commas
  std::uint32_t flags = 0;
  std::int32_t reserved = 0;

  bool onDspSide() const noexcept { return dspIndex >= 0; }
  bool isProperty() const noexcept { return direction == vorlanx::PinDirection::Property; }
  bool isStreamInput() const noexcept {
    return direction == vorlanx::PinDirection::In &&
           dataType == vorlanx::PinDataType::AudioStream && onDspSide();
  }
  bool isStreamOutput() const noexcept {
    return direction == vorlanx::PinDirection::Out &&
           dataType == vorlanx::PinDataType::AudioStream && onDspSide();
  }
  bool guiSide() const noexcept { return (flags & vorlanx::PinFlag::GuiSide) != 0; }
};

class PinLayout {
 public:
  // Asks rows 0, 1, 2 ... until the answer is false, each on a record cleared to zero. Throws
  // HostError when a module answers true for more than maxRows rows.
  using RowQuery = std::function<bool(std::int32_t row, vorlanx::PinProperties& record)>;
  static PinLayout read(const RowQuery& query, std::int32_t maxRows = 1024);

  const std::vector<PinInfo>& pins() const noexcept { return pins_; }
  std::int32_t rowCount() const noexcept { return static_cast<std::int32_t>(pins_.size()); }
  std::int32_t dspPinCount() const noexcept { return static_cast<std::int32_t>(rowOfDsp_.size()); }
  const PinInfo* row(std::int32_t row) const noexcept;
  const PinInfo* dspPin(std::int32_t dspIndex) const noexcept;
  // Exact name, then the name without surrounding blanks and ignoring case; null when neither.
  const PinInfo* findByName(std::string_view name) const noexcept;

 private:
  std::vector<PinInfo> pins_;
  std::vector<std::int32_t> rowOfDsp_;
};

// Names of the codes, for people.
std::string directionName(std::int32_t direction);
std::string dataTypeName(std::int32_t dataType);
std::string stateName(std::int32_t state);
// The flag bits the ABI names ("GuiSide|BothSides"), empty when none.
std::string flagNames(std::uint32_t flags);

}  // namespace vxhost
