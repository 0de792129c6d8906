#pragma once
// The host's handle on one DSP instance: it creates the instance through makeModule, calls it
// through its descriptor (dispatcher, event entry, current process routine), and serves its host
// calls (the DSP channel) from per-instance state: the sample clock, the stream buffers, the event
// queue, the pin count, the sleep flag. The lower-level calls are public so that a validator can
// drive an instance opcode by opcode; Patch builds the usual host on top of them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlanx/dsp_descriptor.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/lib/event_queue.h"
#include "vxhost/lib/host_channel.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/quiet_channel.h"

namespace vxhost {

// A state report of the module on one of its DSP pins (host opcode 0).
struct PinReport {
  std::int32_t dspIndex = 0;
  std::int32_t row = -1;        // pin-table row, -1 when the DSP index names no pin of the layout
  std::int32_t state = 0;
  std::int32_t clockWord = 0;   // the module's clock word, as passed
  std::int64_t clock = 0;       // the same clock, absolute
  std::int64_t hostClock = 0;   // the host's clock when the report came
  PinValue value;               // the bound variable, read when the report came
};

// Told what a DSP instance asks of the host, inside the module's call. Must not throw.
class DspEventListener {
 public:
  virtual ~DspEventListener() = default;
  virtual void pinReported(const PinReport&) noexcept {}
  virtual void sleepRequested(std::int64_t /*clock*/) noexcept {}
  virtual void routineChanged(std::int64_t /*clock*/, const void* /*routine*/) noexcept {}
};

class DspInstance final : private HostChannel {
 public:
  // makeModule(moduleNumber, 1, ...); throws HostError when it returns null or no DSP descriptor.
  explicit DspInstance(std::shared_ptr<const ModuleLibrary> module, std::int32_t moduleNumber = 0);
  // makeModule(moduleNumber, 1, ...) with the quiet channel as its host (QuietChannel): the
  // instance's host calls reach the channel alone, and none of the state below serves them.
  // Reading the pin layout sets the channel's pin count.
  DspInstance(std::shared_ptr<const ModuleLibrary> module, QuietChannel& channel,
              std::int32_t moduleNumber = 0);
  // An instance made by the caller with callback_registry::callback() as its host callback (a
  // framework test constructing its own class): from here on served and driven like one made
  // through makeModule. Throws HostError for a null descriptor or one without the DSP magic.
  DspInstance(vorlanx::DspDescriptor* descriptor, Ownership owner);
  // Closes the instance unless that was done or the caller owns it.
  ~DspInstance() override;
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

  // --- Host-side state the DSP channel serves.
  void setClock(std::int64_t clock) noexcept { clock_ = clock; }
  std::int64_t clock() const noexcept { return clock_; }
  // Host opcode 14's answer: the layout's DSP pin count once read, 0 before.
  void setPinCountAnswer(std::int32_t count) noexcept { pinCount_ = count; }
  std::int32_t pinCountAnswer() const noexcept { return pinCount_; }

  // One buffer of `capacity` samples for every AudioStream pin of the layout, inputs and outputs,
  // and for every DSP pin the host reports beyond the table (an auto-duplicated pin's copies),
  // made once. Its address is host opcode 7's answer for the pin and does not change afterwards.
  void prepareStreams(std::int32_t capacity);
  std::int32_t streamCapacity() const noexcept { return streamCapacity_; }
  // The pin's buffer, or null when the DSP index has none.
  float* streamBuffer(std::int32_t dspIndex) noexcept;
  // The clock of the buffer's first sample (host opcode 8), and the address written into the
  // pin's bound variable, as before each block.
  void beginStreamBlock(std::int32_t dspIndex, std::int64_t startClock) noexcept;
  // The same for every pin with a buffer.
  void beginStreamBlocks(std::int64_t startClock) noexcept;

  bool sleeping() const noexcept { return sleeping_; }
  void wake() noexcept { sleeping_ = false; }

  // How the delayed calls the module queues are delivered, and the block being processed, whose
  // start and size those timings refer to.
  void setCallTiming(CallTiming timing) noexcept { callTiming_ = timing; }
  CallTiming callTiming() const noexcept { return callTiming_; }
  void setBlock(std::int64_t start, std::int32_t size) noexcept {
    blockStart_ = start;
    blockSize_ = size;
  }

  EventQueue& queue() noexcept { return queue_; }
  const EventQueue& queue() const noexcept { return queue_; }

  void addListener(DspEventListener* listener);
  void removeListener(DspEventListener* listener) noexcept;
  void setObserver(CallObserver* observer) noexcept { observer_ = observer; }

  // A fault found while serving a host call (the queue overflowed); the caller of the module call
  // takes it and raises it once the module call has returned.
  std::optional<std::string> takeFault() noexcept;

 private:
  struct StreamPort {
    std::vector<float> samples;
    std::int64_t startClock = 0;
  };

  vorlanx::HostResult serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                            void* pointer, float option) noexcept override;
  vorlanx::HostResult answer(std::int32_t opcode, std::int32_t index, std::int32_t value,
                             void* pointer) noexcept;
  void make(std::int32_t moduleNumber, vorlanx::HostCallback callback, void* hostReserved);
  vorlanx::DspDescriptor* requireOpen(const char* what) const;
  StreamPort* port(std::int32_t dspIndex) noexcept;

  std::shared_ptr<const ModuleLibrary> module_;
  vorlanx::DspDescriptor* descriptor_ = nullptr;
  Ownership owner_ = Ownership::Host;
  QuietChannel* quiet_ = nullptr;
  PinLayout layout_;
  std::int32_t pinCount_ = 0;
  std::int64_t clock_ = 0;
  std::vector<StreamPort> streams_;
  std::int32_t streamCapacity_ = 0;
  bool sleeping_ = false;
  CallTiming callTiming_ = CallTiming::Exact;
  std::int64_t blockStart_ = 0;
  std::int32_t blockSize_ = 1;
  EventQueue queue_;
  std::vector<DspEventListener*> listeners_;
  CallObserver* observer_ = nullptr;
  std::string fault_;
};

}  // namespace vxhost
