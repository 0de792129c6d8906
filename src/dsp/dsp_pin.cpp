/*
 * Ties a pin to the memory holding its value and carries its traffic with the host through the
 * owner's callHost. init must run first, because the other methods go through the owner it stores.
 * Host changes arrive in stateChanged, and the module's own leave through sendState.
 */
#include "dsp/dsp_pin.h"

#include <algorithm>
#include <cstring>

#include "dsp/dsp_module_base.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vorlanx/sample_clock.h"

namespace vorlanx {

void DspPin::init(DspModuleBase* pinOwner, std::int32_t index, std::int32_t type,
                  void* variable) noexcept {
  owner = pinOwner;
  dspIndex = index;
  dataType = type;
  valueAddress = variable;
  state = PinState::Static;
  std::memset(&localValue, 0, sizeof localValue);
  if (variable != nullptr) return;
  switch (type) {
    case PinDataType::List:
    case PinDataType::Bool:
    case PinDataType::Float:
    case PinDataType::Value32:
      valueAddress = &localValue;
      break;
    // Here localValue holds the buffer's address, so valueAddress leads to a pointer, not to
    // samples; currentStreamValue dereferences it once before indexing.
    case PinDataType::AudioStream:
      localValue.asBuffer = reinterpret_cast<float*>(
          owner->callHost(DspHostOpcode::PinBuffer, dspIndex, 0, nullptr, 0.0f));
      valueAddress = &localValue;
      break;
    default:
      break;
  }
}

void DspPin::stateChanged(std::int32_t newState) noexcept {
  state = newState;
  owner->onPinStateChange(this);
  // Tests the argument, so a one-shot ends as Static even if the hook changed state.
  if (newState == PinState::OneShot) state = PinState::Static;
}

void DspPin::sendState(std::int32_t clock, std::int32_t newState) noexcept {
  owner->callHost(DspHostOpcode::SetPinState, dspIndex, newState,
                  reinterpret_cast<void*>(static_cast<std::intptr_t>(clock)), 0.0f);
}

float DspPin::currentStreamValue() noexcept {
  const auto bufferStart = static_cast<std::int32_t>(
      owner->callHost(DspHostOpcode::BufferStartClock, dspIndex, 0, nullptr, 0.0f));
  const std::int32_t clock = owner->sampleClock();
  if (valueAddress == nullptr) return 0.0f;
  const float* buffer = *static_cast<float* const*>(valueAddress);
  if (buffer == nullptr) return 0.0f;
  // The host's clocks are not trusted to lie inside the block: the read stays within it.
  const std::int32_t lastPosition = std::max(owner->blockSize(), 1) - 1;
  // With a block size of 64, distance 10 reads sample 10; distance 100 is reported to the policy
  // and reads sample 63, and -3 reads sample 0. A block size of 0 gives lastPosition 0, keeping
  // the bounds ordered as std::clamp requires.
  const std::int32_t distance = clockDistance(bufferStart, clock);
  if (distance < 0 || distance > lastPosition) {
    owner->hostPolicy().adapt(HostMisbehaviour::ClockOutsideBlock);
  }
  return buffer[std::clamp(distance, 0, lastPosition)];
}

bool DspPin::queryHost() noexcept {
  return owner->callHost(DspHostOpcode::PinQuery, dspIndex, 0, nullptr, 0.0f) != 0;
}

HostResult DspPin::sendToHost(std::int32_t value, void* pointer) noexcept {
  return owner->callHost(DspHostOpcode::PinMessage, dspIndex, value, pointer, 0.0f);
}

}  // namespace vorlanx
