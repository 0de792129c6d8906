#pragma once
// The sampler's tests drive the linked module through the host library's Patch: it reads the pin
// table, writes defaults, announces rate and block size, opens the instance, queues and delivers
// events at their time (splitting blocks there), writes changed values into the bound variables by
// data type, applies the sleep rule and serves the instance's host calls. This adapter only gives
// the tests their vocabulary (a pin by its table row, a clock as the module's 32-bit word, an input
// as a function of the clock) and reads what a host saw of the instance, from the tests' call log
// and the library's pin reports: its host calls, process calls, deliveries, reports and sleep
// requests, with clocks as the module's 32-bit words.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "call_log.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_event.h"
#include "vorlanx/process_record.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/lib/input_source.h"
#include "vxhost/lib/patch.h"

namespace vorlanx::test {

struct SamplerHostOptions {
  std::int32_t pinCount = 8;    // the answer to host opcode 14
  float sampleRate = 44100.0f;  // announced with dispatcher opcode 2, whatever its value
  std::int32_t blockSize = 64;  // samples per host block
  // Announced with dispatcher opcode 3 instead of blockSize.
  std::optional<std::int32_t> announcedBlockSize = std::nullopt;
  std::int32_t startClock = 0;
  vxhost::SleepRule sleepRule = vxhost::SleepRule::Honour;
  vxhost::CallTiming callTiming = vxhost::CallTiming::Exact;
};

// A host call of the instance, with copies of what it pointed to during the call.
using HostCall = LoggedCall;

// One run of the process routine.
struct ProcessCall {
  std::int32_t clock;  // sample clock of the first sample
  std::int32_t offset;
  std::int32_t count;
  ProcessRoutine routine;
};

// A state report of the instance (host opcode 0), with the pin's bound value at that moment.
struct PinReport {
  std::int32_t clock;  // as the instance passed it
  std::int32_t dspIndex;
  std::int32_t state;
  std::int32_t value;
};

struct SleepRequest {
  std::int32_t clock;
  // Set when the request came from a process routine: the clock just after its last sample.
  std::optional<std::int32_t> segmentEnd;
};

// One event the host handed to the instance, with the host calls the instance made meanwhile.
struct Delivery {
  HostEvent event;
  std::int32_t clock;     // the host's clock at delivery
  std::size_t firstCall;  // range of calls() made during the delivery
  std::size_t endCall;
};

class SamplerHost final : private vxhost::DspEventListener {
 public:
  explicit SamplerHost(SamplerHostOptions options = {});
  ~SamplerHost() override;
  SamplerHost(const SamplerHost&) = delete;
  SamplerHost& operator=(const SamplerHost&) = delete;

  // Announces rate and block size and opens the instance; no state event follows.
  void open() { patch_.start(); }

  const DspDescriptor* descriptor() const { return patch_.dsp().descriptor(); }
  const SamplerHostOptions& options() const { return options_; }

  // The input on "Volts": the sample at a sample clock.
  std::function<float(std::int32_t clock)> signal = [](std::int32_t) { return 0.0f; };
  // When set, the input holds this sample instead, filled in a block at a time: for runs too long
  // to ask signal for every sample.
  std::optional<float> level;

  // Queues a state event for a table pin, due at time (default: now). With a value, the host
  // writes it into the pin's bound variable just before delivery.
  void changePin(std::int32_t tablePin, std::int32_t state, std::optional<double> value = {},
                 std::optional<std::int32_t> time = {});
  // A property change: the new value and a one-shot state event.
  void setProperty(std::int32_t tablePin, double value, std::optional<std::int32_t> time = {}) {
    changePin(tablePin, PinState::OneShot, value, time);
  }
  // Writes a bound variable at once, without an event.
  void setVariable(std::int32_t tablePin, double value);
  void* variable(std::int32_t tablePin) const;
  // The bound variable as the host reads it, by the pin's data type.
  std::int32_t value(std::int32_t tablePin) const;
  // Queues any event as it stands (any type, any DSP index).
  void queueEvent(const HostEvent& event);
  // Delivers a pin state event at once, at the current clock, before the next block runs.
  void deliverNow(std::int32_t tablePin, std::int32_t state);

  void runBlocks(std::int32_t blocks);
  // Runs whole blocks until everything due at time has been delivered.
  void runThrough(std::int32_t time);
  // Announces another block size (dispatcher opcode 3) at once; the blocks run keep their size.
  void announceBlockSize(std::int32_t size) { patch_.dsp().setBlockSize(size); }
  // Calls the current process routine once with arguments of the test's choosing.
  void processRaw(std::int32_t offset, std::int32_t count) { patch_.dsp().process(offset, count); }

  std::int32_t clock() const;
  std::vector<std::int32_t> queuedCallTimes() const;

  // What the host saw: the DSP instance's host calls, in order.
  std::vector<HostCall> calls() const { return log_.hostCalls(vxhost::Side::Dsp); }
  std::vector<HostCall> callsOf(std::int32_t opcode) const {
    return log_.hostCallsOf(opcode, vxhost::Side::Dsp);
  }
  std::size_t countOf(std::int32_t opcode) const { return callsOf(opcode).size(); }
  std::vector<ProcessCall> processCalls() const;
  std::vector<PinReport> reportsOn(std::int32_t dspIndex) const;
  std::vector<SleepRequest> sleepRequests() const;
  std::vector<Delivery> deliveries() const;
  std::vector<Delivery> delayedCallDeliveries() const;
  std::vector<HostCall> callsDuring(const Delivery& delivery) const;

 private:
  class Input final : public vxhost::InputSource {
   public:
    explicit Input(const SamplerHost& host) : host_(host) {}
    void render(std::int64_t clock, float* out, std::int32_t count) const noexcept override;
    std::int32_t initialState() const noexcept override { return PinState::Static; }
    vxhost::StreamChange nextChange(std::int64_t) const noexcept override { return {}; }

   private:
    const SamplerHost& host_;
  };

  const vxhost::PinInfo& pin(std::int32_t tablePin) const;
  void pinReported(const vxhost::PinReport& report) noexcept override;

  SamplerHostOptions options_;
  Input input_;
  // Made before the patch, whose observer it is from its first call on.
  CallLog log_;
  std::vector<PinReport> reports_;
  vxhost::Patch patch_;
};

// Wrapping sample-clock sum, written out here so the tests do not check the module's clock
// arithmetic with itself.
inline std::int32_t clockPlus(std::int32_t clock, std::int64_t samples) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) +
                                   static_cast<std::uint32_t>(samples));
}

}  // namespace vorlanx::test
