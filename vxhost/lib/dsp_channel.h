#pragma once
// What serves one DSP instance's host calls, chosen when the instance is made: the host's standard
// channel (StandardChannel), or the quiet one of a benchmark (QuietChannel). A channel tells
// makeModule how the instance reaches it, learns the instance's descriptor once the instance
// exists, and answers its calls until the instance is closed.

#include <cstdint>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vxhost/lib/host_channel.h"
#include "vxhost/lib/pin_layout.h"

namespace vxhost {

// The callback and the reserved pointer makeModule is given for an instance a channel serves.
struct ChannelAddress {
  vorlanx::HostCallback callback = nullptr;
  void* reserved = nullptr;
};

class DspChannel : public HostChannel {
 public:
  virtual ChannelAddress address() noexcept = 0;
  // From the instance's descriptor being known until the instance is closed or let go.
  virtual void attach(vorlanx::DspDescriptor* descriptor) = 0;
  virtual void detach() noexcept = 0;
  // The instance's pin table was read: its DSP pin count is the answer to PinCount from here on.
  virtual void pinsRead(const PinLayout& layout) noexcept = 0;
};

}  // namespace vxhost
