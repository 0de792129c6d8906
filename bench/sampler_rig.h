#pragma once
// One sampler instance driven the way a host drives it: created through makeModule, told its rate
// and block size, opened, its bound variables found through the pin table and written there, its
// pin changes delivered as events, and its blocks run through the descriptor's routine word.

#include <cstdint>

#include "dsp/dsp_descriptor.h"
#include "dsp/host_event.h"
#include "quiet_host.h"
#include "sampler/threshold_sampler.h"

namespace vorlanx::bench {

class SamplerRig {
 public:
  // Opened at 44100 Hz with the given block size, the property pins at their defaults, "Volts"
  // reading buffer and static.
  SamplerRig(std::int32_t blockSize, float* buffer);
  ~SamplerRig();
  SamplerRig(const SamplerRig&) = delete;
  SamplerRig& operator=(const SamplerRig&) = delete;

  DspDescriptor* descriptor() noexcept { return descriptor_; }
  // The host's record of this instance: its last posted event.
  const InstanceSlot& slot() const noexcept { return slot_; }
  // For re-arming between timed passes and for checks; the timed calls never go through this.
  ThresholdSampler& sampler() noexcept;

  // Writes a property's bound variable, as the host does, and delivers its one-shot change.
  void setMethod(std::int16_t method);
  void setRateHz(float rate);
  void setFalseIfMode(std::int16_t mode);
  void setThreshold(float threshold);
  // Delivers a state change of "Volts".
  void setVoltsState(std::int32_t state);

  void deliver(HostEvent event) { descriptor_->eventEntry(descriptor_->object, &event); }
  void process(std::int32_t offset, std::int32_t count) {
    descriptor_->currentProcess(descriptor_->object, offset, count);
  }

 private:
  void* variable(std::int32_t tableIndex);
  void deliverPinState(std::int32_t dspIndex, std::int32_t state);

  InstanceSlot slot_;
  DspDescriptor* descriptor_;
};

}  // namespace vorlanx::bench
