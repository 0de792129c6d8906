#pragma once
// One sampler instance driven the way a host drives it, through the host library: made through
// the linked module's makeModule with the library's quiet channel as its host, told its rate and
// block size, its property defaults written into the bound variables the pin table names, opened,
// its pin changes delivered as events, and its blocks run through the descriptor's routine word.

#include <cstdint>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_event.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/quiet_channel.h"

namespace vorlanx::bench {

class SamplerRig {
 public:
  // Opened at 44100 Hz with the given block size, the property pins at their defaults, "Volts"
  // reading buffer and static.
  SamplerRig(std::int32_t blockSize, float* buffer);
  SamplerRig(const SamplerRig&) = delete;
  SamplerRig& operator=(const SamplerRig&) = delete;

  DspDescriptor* descriptor() noexcept { return instance_.descriptor(); }
  // The host's side of this instance: its clock answers, its queued events, its counters.
  vxhost::QuietChannel& channel() noexcept { return channel_; }
  const vxhost::QuietChannel& channel() const noexcept { return channel_; }
  // Writes a property's bound variable, as the host does, and delivers its one-shot change.
  void setMethod(std::int16_t method);
  void setRateHz(float rate);
  void setFalseIfMode(std::int16_t mode);
  void setThreshold(float threshold);
  // Writes a bound variable and tells the instance nothing: the change is delivered later.
  void writeBound(std::int32_t row, const vxhost::PinValue& value) noexcept;
  // The bound variable of a row, as the host reads it.
  vxhost::PinValue readBound(std::int32_t row) const noexcept;
  // Delivers a state change of "Volts".
  void setVoltsState(std::int32_t state);

  void deliver(HostEvent event) { instance_.deliver(event); }
  void process(std::int32_t offset, std::int32_t count) {
    DspDescriptor* d = descriptor();
    d->currentProcess(d->object, offset, count);
  }

 private:
  void setProperty(std::int32_t row, const vxhost::PinValue& value);
  void deliverPinState(std::int32_t row, std::int32_t state);

  vxhost::QuietChannel channel_;
  vxhost::DspInstance instance_;
};

}  // namespace vorlanx::bench
