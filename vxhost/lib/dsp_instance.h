#pragma once
// The host's handle on one DSP instance: it creates the instance through makeModule and calls it
// through its descriptor (dispatcher, event entry, current process routine). Its host calls are
// served by the DSP channel chosen when it is made: its own StandardChannel, whose state it gives
// access to, or a channel the caller gives (a benchmark's QuietChannel). The lower-level calls are
// public so that a validator can drive an instance opcode by opcode; Patch builds the usual host
// on top of them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vorlanx/dsp_descriptor.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/lib/dsp_channel.h"
#include "vxhost/lib/event_queue.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/standard_channel.h"

namespace vxhost {

class DspInstance final {
 public:
  // makeModule(moduleNumber, 1, ...) with the channel's address, the instance's own standard
  // channel unless another is given; a given channel must outlive the instance, and then none of
  // the own channel's state below serves it. Throws HostError when makeModule returns null or no
  // DSP descriptor.
  explicit DspInstance(std::shared_ptr<const ModuleLibrary> module, std::int32_t moduleNumber = 0,
                       DspChannel* channel = nullptr);
  // An instance made by the caller with the channel's address (for the own channel,
  // callback_registry::callback()), as a framework test constructing its own class does: from
  // here on served and driven like one made through makeModule. Throws HostError for a null
  // descriptor or one without the DSP magic.
  DspInstance(vorlanx::DspDescriptor* descriptor, Ownership owner, DspChannel* channel = nullptr);
  // Closes the instance unless that was done or the caller owns it.
  ~DspInstance();
  DspInstance(const DspInstance&) = delete;
  DspInstance& operator=(const DspInstance&) = delete;

  // --- Calls into the module, one boundary call each. After Close the instance is gone and
  // every further call is a HostError.
  vorlanx::HostResult dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                               void* pointer = nullptr, float option = 0.0f);
  // The event entry, with a copy of event that lives for the call.
  void deliver(const vorlanx::HostEvent& event);
  // The routine in the descriptor's currentProcess word, read at the call.
  void process(std::int32_t offset, std::int32_t count);

  // --- Requests built on dispatch.
  bool getPinProperties(std::int32_t row, vorlanx::PinProperties& record);
  // Reads the pin table (opcode 6), keeps it for the report values and the stream buffers, and
  // makes its DSP pin count the answer to host opcode 14.
  const PinLayout& readPinLayout();
  void setSampleRate(float rate);
  void setBlockSize(std::int32_t size);
  void open();
  void close();

  bool closed() const noexcept { return descriptor_ == nullptr; }
  const vorlanx::DspDescriptor* descriptor() const noexcept { return descriptor_; }
  // For a benchmark that calls the routine word itself; a host only reads the descriptor.
  vorlanx::DspDescriptor* descriptor() noexcept { return descriptor_; }
  const PinLayout& layout() const noexcept { return layout_; }
  // Null for an adopted instance.
  const std::shared_ptr<const ModuleLibrary>& module() const noexcept { return module_; }

  // --- The own channel's state (see StandardChannel).
  void setClock(std::int64_t clock) noexcept { own_.setClock(clock); }
  std::int64_t clock() const noexcept { return own_.clock(); }
  void setPinCountAnswer(std::int32_t count) noexcept { own_.setPinCountAnswer(count); }
  std::int32_t pinCountAnswer() const noexcept { return own_.pinCountAnswer(); }
  void prepareStreams(std::int32_t capacity) { own_.prepareStreams(capacity); }
  std::int32_t streamCapacity() const noexcept { return own_.streamCapacity(); }
  float* streamBuffer(std::int32_t dspIndex) noexcept { return own_.streamBuffer(dspIndex); }
  void beginStreamBlock(std::int32_t dspIndex, std::int64_t startClock) noexcept {
    own_.beginStreamBlock(dspIndex, startClock);
  }
  void beginStreamBlocks(std::int64_t startClock) noexcept { own_.beginStreamBlocks(startClock); }
  bool sleeping() const noexcept { return own_.sleeping(); }
  void wake() noexcept { own_.wake(); }
  void setCallTiming(CallTiming timing) noexcept { own_.setCallTiming(timing); }
  CallTiming callTiming() const noexcept { return own_.callTiming(); }
  void setBlock(std::int64_t start, std::int32_t size) noexcept { own_.setBlock(start, size); }
  EventQueue& queue() noexcept { return own_.queue(); }
  const EventQueue& queue() const noexcept { return own_.queue(); }
  void addListener(DspEventListener* listener) { own_.addListener(listener); }
  void removeListener(DspEventListener* listener) noexcept { own_.removeListener(listener); }
  // Shown the calls into the instance, and the host calls its own channel serves.
  void setObserver(CallObserver* observer) noexcept { own_.setObserver(observer); }
  std::optional<std::string> takeFault() noexcept { return own_.takeFault(); }

 private:
  void adopt(vorlanx::DspDescriptor* descriptor);
  vorlanx::DspDescriptor* requireOpen(const char* what) const;

  std::shared_ptr<const ModuleLibrary> module_;
  vorlanx::DspDescriptor* descriptor_ = nullptr;
  Ownership owner_ = Ownership::Host;
  PinLayout layout_;
  StandardChannel own_{layout_};
  DspChannel* channel_;
};

}  // namespace vxhost
