#include "sampler_rig.h"

#include <cstdlib>

#include "dsp/pin_properties.h"
#include "entry/exports.h"
#include "quiet_host.h"
#include "sampler/pin_table.h"

namespace vorlanx::bench {

namespace {
constexpr std::int32_t DspKind = 1;
}

SamplerRig::SamplerRig(std::int32_t blockSize, float* buffer)
    : descriptor_(
          static_cast<DspDescriptor*>(makeModule(0, DspKind, &quietHostCallback, &slot_))) {
  if (descriptor_ == nullptr) std::abort();
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::SetSampleRate, 0, 0, nullptr, 44100.0f);
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::SetBlockSize, 0, blockSize, nullptr, 0.0f);
  // The host writes every property's default before it opens the instance.
  *static_cast<std::int16_t*>(variable(TablePin::SamplingMethod)) = 1;
  *static_cast<float*>(variable(TablePin::SampleRate)) = 40.0f;
  *static_cast<std::int16_t*>(variable(TablePin::FalseIfMode)) = 0;
  *static_cast<float*>(variable(TablePin::Threshold)) = 0.0f;
  *static_cast<std::uint8_t*>(variable(TablePin::Invert)) = 0;
  *static_cast<float**>(variable(TablePin::Volts)) = buffer;
  quietHost().pinCount = DspPinIndex::Count;
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::Open, 0, 0, nullptr, 0.0f);
  if (sampler().inert()) std::abort();
  deliverPinState(DspPinIndex::SampleRate, PinState::OneShot);
}

SamplerRig::~SamplerRig() {
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::Close, 0, 0, nullptr, 0.0f);
}

ThresholdSampler& SamplerRig::sampler() noexcept {
  return *static_cast<ThresholdSampler*>(static_cast<DspModuleBase*>(descriptor_->object));
}

void* SamplerRig::variable(std::int32_t tableIndex) {
  PinProperties record{};
  if (descriptor_->dispatcherEntry(descriptor_, DspOpcode::GetPinProperties, tableIndex, 0,
                                   &record, 0.0f) != 1 ||
      record.variable == nullptr) {
    std::abort();
  }
  return record.variable;
}

void SamplerRig::deliverPinState(std::int32_t dspIndex, std::int32_t state) {
  HostEvent event{quietHost().clock, HostEventType::PinState, state, 0,
                  reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)), nullptr};
  deliver(event);
}

void SamplerRig::setMethod(std::int16_t method) {
  *static_cast<std::int16_t*>(variable(TablePin::SamplingMethod)) = method;
  deliverPinState(DspPinIndex::SamplingMethod, PinState::OneShot);
}

void SamplerRig::setRateHz(float rate) {
  *static_cast<float*>(variable(TablePin::SampleRate)) = rate;
  deliverPinState(DspPinIndex::SampleRate, PinState::OneShot);
}

void SamplerRig::setFalseIfMode(std::int16_t mode) {
  *static_cast<std::int16_t*>(variable(TablePin::FalseIfMode)) = mode;
  deliverPinState(DspPinIndex::FalseIfMode, PinState::OneShot);
}

void SamplerRig::setThreshold(float threshold) {
  *static_cast<float*>(variable(TablePin::Threshold)) = threshold;
  deliverPinState(DspPinIndex::Threshold, PinState::OneShot);
}

void SamplerRig::setVoltsState(std::int32_t state) { deliverPinState(DspPinIndex::Volts, state); }

}  // namespace vorlanx::bench
