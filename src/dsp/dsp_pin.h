#pragma once
// One pin on the DSP side: passes host-delivered state changes to its instance, reports its own
// changes to the host, and reads single samples of an audio input.

#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

class DspModuleBase;

class DspPin {
 public:
  // Creating a pin sets none of its fields; init does.
  DspPin() noexcept {}
  virtual ~DspPin() = default;

  DspPin(const DspPin&) = delete;
  DspPin& operator=(const DspPin&) = delete;

  void init(DspModuleBase* owner, std::int32_t dspIndex, std::int32_t dataType,
            void* variable) noexcept;

  // A state change delivered by the host. The owner's hook sees the new state; a one-shot state
  // reads Static again once the hook has returned.
  void stateChanged(std::int32_t state) noexcept;
  // Reports a change of this pin to the host at a sample clock. The pin's own state is unchanged.
  void sendState(std::int32_t clock, std::int32_t state) noexcept;
  // The sample of this audio input at the host's current sample clock.
  float currentStreamValue() noexcept;
  // Host opcode 1 on this pin, its result as a bool.
  bool queryHost() noexcept;
  // Host opcode 4 on this pin.
  HostResult sendToHost(std::int32_t value, void* pointer) noexcept;

  void* valueAddress;  // the bound variable, localValue, or null
  DspModuleBase* owner;
  std::int32_t dspIndex;
  std::int32_t state;     // a PinState code
  std::int32_t dataType;  // a PinDataType code
  // The value of a pin without a bound variable, as wide as its data type needs.
  union {
    std::uint8_t asBool;
    std::int16_t asList;
    std::uint32_t asValue32;
    float asFloat;
    float* asBuffer;
  } localValue;
};

}  // namespace vorlanx
