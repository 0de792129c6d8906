/*
 * Builds one sampler instance over the linked module and turns the benchmarks' setter calls into
 * the two things a host does: write a bound variable, then deliver a pin event. Construction
 * writes defaults and buffer pointers before opening the instance. Afterwards, property setters go
 * through setProperty, while setVoltsState delivers an event alone. A row the layout lacks aborts
 * the process.
 */
#include "sampler_rig.h"

#include <cstdlib>

#include "entry/exports.h"
#include "sampler/pin_table.h"
#include "vxhost/lib/module_library.h"

namespace vorlanx::bench {

namespace {

const std::shared_ptr<const vxhost::ModuleLibrary>& linkedModule() {
  // Built on the first call and shared by every rig, so making many rigs sets up the library once.
  static const auto module =
      vxhost::ModuleLibrary::linked({&::getModuleProperties, &::makeModule, "vorlanx (linked)"});
  return module;
}

}  // namespace

// The instance receives the channel's address, so channel_ must stay declared before instance_: it
// is then built first and destroyed last.
SamplerRig::SamplerRig(std::int32_t blockSize, float* buffer)
    : instance_(linkedModule(), 0, &channel_) {
  channel_.buffer = buffer;
  instance_.setSampleRate(44100.0f);
  instance_.setBlockSize(blockSize);
  // The host writes every property's default before it opens the instance.
  const vxhost::PinLayout& layout = instance_.readPinLayout();
  for (const vxhost::PinInfo& pin : layout.pins()) {
    if (pin.isProperty()) vxhost::writeBound(pin.variable, vxhost::defaultValue(pin));
    // Stores the pointer, not the samples: the caller keeps ownership, must keep the buffer alive,
    // and can refill it between blocks.
    if (pin.isStreamInput() && pin.variable != nullptr) {
      *static_cast<float**>(pin.variable) = buffer;
    }
  }
  // Open selects the instance's first routine; one that keeps the routine it was made with has
  // not all its pins.
  const ProcessRoutine made = instance_.descriptor()->currentProcess;
  instance_.open();
  if (instance_.descriptor()->currentProcess == made) std::abort();
  deliverPinState(TablePin::SampleRate, PinState::OneShot);
}

void SamplerRig::writeBound(std::int32_t row, const vxhost::PinValue& value) noexcept {
  const vxhost::PinInfo* pin = instance_.layout().row(row);
  if (pin == nullptr) std::abort();
  vxhost::writeBound(pin->variable, value);
}

vxhost::PinValue SamplerRig::readBound(std::int32_t row) const noexcept {
  const vxhost::PinInfo* pin = instance_.layout().row(row);
  if (pin == nullptr) std::abort();
  return vxhost::readBound(pin->variable, pin->dataType);
}

void SamplerRig::deliverPinState(std::int32_t row, std::int32_t state) {
  const vxhost::PinInfo* pin = instance_.layout().row(row);
  if (pin == nullptr || !pin->onDspSide()) std::abort();
  // The event carries the pin's DSP-side index, not its table row, packed into the pointer
  // argument. Its time is the channel's current clock, so set that first.
  deliver(HostEvent{channel_.clock, HostEventType::PinState, state, 0,
                    reinterpret_cast<void*>(static_cast<std::intptr_t>(pin->dspIndex)), nullptr});
}

void SamplerRig::setProperty(std::int32_t row, const vxhost::PinValue& value) {
  // The event holds no value, only the state, so the variable must be written before it is
  // delivered.
  writeBound(row, value);
  deliverPinState(row, PinState::OneShot);
}

void SamplerRig::setMethod(std::int16_t method) {
  setProperty(TablePin::SamplingMethod, vxhost::PinValue::ofInt(PinDataType::List, method));
}

void SamplerRig::setRateHz(float rate) {
  setProperty(TablePin::SampleRate, vxhost::PinValue::ofFloat(rate));
}

void SamplerRig::setFalseIfMode(std::int16_t mode) {
  setProperty(TablePin::FalseIfMode, vxhost::PinValue::ofInt(PinDataType::List, mode));
}

void SamplerRig::setThreshold(float threshold) {
  setProperty(TablePin::Threshold, vxhost::PinValue::ofFloat(threshold));
}

void SamplerRig::setVoltsState(std::int32_t state) { deliverPinState(TablePin::Volts, state); }

}  // namespace vorlanx::bench
