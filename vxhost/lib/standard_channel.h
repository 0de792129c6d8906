#pragma once
// The DSP channel every host but a benchmark serves its instances with. It answers from the
// host's state for the instance: the sample clock, the stream buffers, the event queue, the pin
// count, the sleep flag. It queues the calls the module delays by the host's call timing, tells
// listeners of reports, sleep requests and routine changes, and shows each host call to the
// observer. Modules reach it through callback_registry, by their descriptor's address.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/lib/dsp_channel.h"
#include "vxhost/lib/event_queue.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

// A state report of the module on one of its DSP pins (host opcode 0).
struct PinReport {
  std::int32_t dspIndex = 0;
  std::int32_t row = -1;  // pin-table row, -1 when the DSP index names no pin of the layout
  std::int32_t state = 0;
  std::int32_t clockWord = 0;  // the module's clock word, as passed
  std::int64_t clock = 0;      // the same clock, absolute
  std::int64_t hostClock = 0;  // the host's clock when the report came
  PinValue value;              // the bound variable, read when the report came
};

// Told what a DSP instance asks of the host, inside the module's call. Must not throw.
class DspEventListener {
 public:
  virtual ~DspEventListener() = default;
  virtual void pinReported(const PinReport&) noexcept {}
  virtual void sleepRequested(std::int64_t /*clock*/) noexcept {}
  virtual void routineChanged(std::int64_t /*clock*/, const void* /*routine*/) noexcept {}
};

class StandardChannel final : public DspChannel {
 public:
  // Serves from the instance's pin layout, which must outlive the channel; an empty one until the
  // instance's table is read.
  explicit StandardChannel(const PinLayout& layout) noexcept : layout_(&layout) {}
  StandardChannel(const StandardChannel&) = delete;
  StandardChannel& operator=(const StandardChannel&) = delete;

  ChannelAddress address() noexcept override;
  void attach(vorlanx::DspDescriptor* descriptor) override;
  void detach() noexcept override;
  void pinsRead(const PinLayout& layout) noexcept override { pinCount_ = layout.dspPinCount(); }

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
  CallObserver* observer() const noexcept { return observer_; }

  // A fault found while serving a host call (the queue overflowed); the caller of the module call
  // takes it and raises it once the module call has returned.
  std::optional<std::string> takeFault() noexcept;

  vorlanx::HostResult serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                            void* pointer, float option) noexcept override;

 private:
  struct StreamPort {
    std::vector<float> samples;
    std::int64_t startClock = 0;
  };

  vorlanx::HostResult answer(std::int32_t opcode, std::int32_t index, std::int32_t value,
                             void* pointer) noexcept;
  StreamPort* port(std::int32_t dspIndex) noexcept;

  const PinLayout* layout_;
  vorlanx::DspDescriptor* descriptor_ = nullptr;  // while attached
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
