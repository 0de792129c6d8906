#pragma once
// Numbers of the host services, one set per channel. Arguments not listed are 0 or null.

#include <cstdint>

namespace vorlanx {

// Host services a DSP instance calls through DspModuleBase::callHost.
struct DspHostOpcode {
  // index = DSP pin index, value = new PinState, pointer = sample clock of the change as a number.
  // The host takes the new value from the pin's bound variable.
  static constexpr std::int32_t SetPinState = 0;
  // index = DSP pin index; the result is read as a bool. Wrapped by DspPin, unused by the module.
  static constexpr std::int32_t PinQuery = 1;
  // Result: the current sample clock.
  static constexpr std::int32_t SampleClock = 3;
  // index = DSP pin index, value and pointer from the caller. Wrapped by DspPin, unused.
  static constexpr std::int32_t PinMessage = 4;
  // index = DSP pin index. Result: address of the pin's buffer of 32-bit float samples.
  static constexpr std::int32_t PinBuffer = 7;
  // index = DSP pin index. Result: sample clock of the first sample in the pin's current buffer.
  static constexpr std::int32_t BufferStartClock = 8;
  // No work until the next pin change: the host may stop calling the process routine; it still
  // delivers pin state changes and queued events.
  static constexpr std::int32_t Sleep = 10;
  // Result: number of DSP pins of the instance.
  static constexpr std::int32_t PinCount = 14;
  // pointer = a HostEvent, which the host copies before it returns.
  static constexpr std::int32_t QueueEvent = 19;
  // The descriptor's currentProcess word has been changed; the host reads the new routine there.
  static constexpr std::int32_t ProcessChanged = 22;
};

// Host services a GUI instance calls through GuiModuleBase::callGuiHost; index = pin-table row.
struct GuiHostOpcode {
  // pointer = NUL-terminated 8-bit text ("" when empty), which the pin takes.
  static constexpr std::int32_t SetText = 6;
  // Result: address of the pin's NUL-terminated 8-bit text, owned by the host; copied at once.
  static constexpr std::int32_t GetText = 7;
  // pointer = a 32-bit cell, into which the host writes all 32 bits of the pin's value.
  static constexpr std::int32_t GetValue = 14;
  // Integer write: value = the integer. Float write: option = the float.
  static constexpr std::int32_t SetValue = 15;
  // First call: result n, the 16-bit characters the text needs with its NUL. Second call:
  // value = n, pointer = a buffer of n 16-bit characters owned by the module, which the host fills.
  static constexpr std::int32_t GetWideText = 17;
};

}  // namespace vorlanx
