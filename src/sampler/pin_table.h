#pragma once
// The module's nine pins as the host sees them, in table order.

#include <cstdint>

#include "vorlanx/pin_properties.h"

namespace vorlanx {

// Rows of the pin table. The GUI side addresses pins by these.
struct TablePin {
  static constexpr std::int32_t DspToGuiOut = 0;
  static constexpr std::int32_t DspToGuiIn = 1;
  static constexpr std::int32_t Volts = 2;
  static constexpr std::int32_t Bool = 3;
  static constexpr std::int32_t SamplingMethod = 4;
  static constexpr std::int32_t SampleRate = 5;
  static constexpr std::int32_t FalseIfMode = 6;
  static constexpr std::int32_t Threshold = 7;
  static constexpr std::int32_t Invert = 8;
  static constexpr std::int32_t Count = 9;
};

// Positions in the DSP pin array when the host reports eight or more DSP pins. "DSP 2 GUI - In"
// is a GUI-only pin and has none.
struct DspPinIndex {
  static constexpr std::int32_t DspToGuiOut = 0;
  static constexpr std::int32_t Volts = 1;
  static constexpr std::int32_t Bool = 2;
  static constexpr std::int32_t SamplingMethod = 3;
  static constexpr std::int32_t SampleRate = 4;
  static constexpr std::int32_t FalseIfMode = 5;
  static constexpr std::int32_t Threshold = 6;
  static constexpr std::int32_t Invert = 7;
  static constexpr std::int32_t Count = 8;
};

// The instance-independent words of one row; null texts are words the row leaves alone.
struct PinRow {
  const char* name;
  std::int32_t direction;
  std::int32_t dataType;
  const char* defaultText;
  const char* listText;
  std::uint32_t flags;
};

inline constexpr std::uint32_t LinkOutFlags = 0x30100;
inline constexpr std::uint32_t LinkInFlags = 0x30500;
inline constexpr std::uint32_t StreamFlags = 0x20000;
inline constexpr std::uint32_t SharedFlags = 0x28402;

inline constexpr PinRow pinRows[TablePin::Count] = {
    {"DSP 2 GUI - Out", PinDirection::Out, PinDataType::Bool, nullptr, nullptr, LinkOutFlags},
    {"DSP 2 GUI - In", PinDirection::In, PinDataType::Bool, nullptr, nullptr, LinkInFlags},
    {"Volts", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, StreamFlags},
    {"Bool", PinDirection::Out, PinDataType::Bool, nullptr, nullptr, SharedFlags},
    {"Sampling Method", PinDirection::Property, PinDataType::List, "1", "Start,End,Start/End,All",
     SharedFlags},
    {"Sample Rate (Hz)", PinDirection::Property, PinDataType::Float, "40", nullptr, SharedFlags},
    {"Output FALSE if ", PinDirection::Property, PinDataType::List, "0", "Eq to TH=0,TH or Less",
     SharedFlags},
    {"Threshold (TH)", PinDirection::Property, PinDataType::Float, "0", nullptr, SharedFlags},
    {"Invert output", PinDirection::Property, PinDataType::Bool, "0", nullptr, SharedFlags},
};

// Writes the words a row describes into out, binding variable; every other word keeps what the
// caller put there.
inline void describePin(const PinRow& row, void* variable, PinProperties& out) noexcept {
  out.variable = variable;
  out.direction = row.direction;
  out.dataType = row.dataType;
  out.name = row.name;
  if (row.defaultText != nullptr) out.defaultText = row.defaultText;
  if (row.listText != nullptr) out.listText = row.listText;
  out.flags = row.flags;
}

}  // namespace vorlanx
