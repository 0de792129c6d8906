#pragma once
// A small host that drives one DSP instance the way a real host does, for the sampler's tests.
//
// It reads the pin table through the dispatcher, announces sample rate and block size, opens the
// instance, and then keeps a sample clock and an event queue. Each block it fills the "Volts"
// buffer from a test signal, delivers the events that fall due inside the block at their time
// (splitting the block there), and runs the routine it finds in the descriptor's currentProcess
// word for the samples in between. Before a pin state event it writes the pin's new value into the
// bound variable. It serves the instance's host calls (sample clock, buffer, buffer start, pin
// count, queued events, reports, sleep requests) and records what it saw. Everything goes through
// the descriptor, so it drives an instance of the linked module and of a loaded module file alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dsp/dsp_descriptor.h"
#include "dsp/host_event.h"
#include "dsp/process_record.h"
#include "entry/exports.h"
#include "recording_host.h"

namespace vorlanx::test {

struct DrivingHostOptions {
  std::int32_t pinCount = 8;        // the answer to host opcode 14
  float sampleRate = 44100.0f;      // announced with dispatcher opcode 2 before open
  std::int32_t blockSize = 64;      // samples per host block
  // Announced with dispatcher opcode 3 instead of blockSize, for hosts that announce a size they
  // do not process in.
  std::optional<std::int32_t> announcedBlockSize = std::nullopt;
  std::int32_t startClock = 0;
  bool honourSleep = true;          // after opcode 10, no process calls until the next pin event
  bool dropCallsWhenAsleep = false; // a sleep request discards the instance's queued delayed calls
};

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
  std::int32_t clock;       // the host's clock at delivery
  std::size_t firstCall;    // range of RecordingHost::calls() made during the delivery
  std::size_t endCall;
  bool dropped;             // a delayed call of a sleeping instance, discarded by the host
};

class DrivingHost {
 public:
  explicit DrivingHost(DrivingHostOptions options = {}, MakeModuleFn makeModule = &::makeModule);
  // Closes the instance (dispatcher opcode 1).
  ~DrivingHost();
  DrivingHost(const DrivingHost&) = delete;
  DrivingHost& operator=(const DrivingHost&) = delete;

  // Reads the pin table, writes the properties' default values into their variables, announces
  // sample rate and block size, and opens the instance.
  void open();

  DspDescriptor* descriptor() const { return descriptor_; }
  void* object() const { return descriptor_->object; }
  RecordingHost& recorder() { return recorder_; }
  const RecordingHost& recorder() const { return recorder_; }
  const DrivingHostOptions& options() const { return options_; }

  // The input on "Volts": the sample at a sample clock.
  std::function<float(std::int32_t clock)> signal = [](std::int32_t) { return 0.0f; };
  // Serves calls that do not come from the driven instance (a GUI instance, say).
  std::function<HostResult(const HostCall&)> foreignCalls;

  // Queues a state event for a table pin, due at time (default: now). With a value, the host
  // writes it into the pin's bound variable, by the pin's data type, just before delivery.
  void changePin(std::int32_t tablePin, std::int32_t state, std::optional<double> value = {},
                 std::optional<std::int32_t> time = {});
  // A property change: the new value and a one-shot state event.
  void setProperty(std::int32_t tablePin, double value, std::optional<std::int32_t> time = {}) {
    changePin(tablePin, 1, value, time);
  }
  // Writes a bound variable at once, without an event, as a host does before open.
  void setVariable(std::int32_t tablePin, double value);
  void* variable(std::int32_t tablePin) const;
  std::optional<std::int32_t> dspIndexOf(std::int32_t tablePin) const;
  // Queues any event as it stands (any type, any DSP index).
  void queueEvent(const HostEvent& event);

  // Delivers a pin state event at once, at the current clock, before the next block runs.
  void deliverNow(std::int32_t tablePin, std::int32_t state, std::optional<double> value = {});

  void runBlocks(std::int32_t blocks);
  // Runs whole blocks until everything due at time has been delivered.
  void runThrough(std::int32_t time);
  // Calls the current process routine once with arguments of the test's choosing.
  void processRaw(std::int32_t offset, std::int32_t count);

  std::int32_t clock() const { return clock_; }
  bool asleep() const { return asleep_; }
  std::vector<std::int32_t> queuedCallTimes() const;
  const std::vector<ProcessCall>& processCalls() const { return processCalls_; }
  std::vector<PinReport> reportsOn(std::int32_t dspIndex) const;
  const std::vector<SleepRequest>& sleepRequests() const { return sleepRequests_; }
  const std::vector<Delivery>& deliveries() const { return deliveries_; }
  std::vector<Delivery> delayedCallDeliveries() const;
  std::vector<HostCall> callsDuring(const Delivery& delivery) const;

 private:
  struct TablePinInfo {
    void* variable;
    std::int32_t dataType;
    const char* defaultText;
    std::optional<std::int32_t> dspIndex;
  };
  struct Queued {
    HostEvent event;
    std::uint64_t order;
    std::optional<std::int32_t> tablePin;  // whose variable to write before delivery
    std::optional<double> value;
  };

  HostResult serve(const HostCall& call);
  void prepareBlock();
  void runBlock();
  void process(std::int32_t offset, std::int32_t count);
  std::optional<Queued> takeDue();
  void deliver(const Queued& queued);
  void writeValue(std::int32_t tablePin, double value);
  std::int32_t readValue(std::int32_t tablePin) const;
  const TablePinInfo* tablePinAtDspIndex(std::int32_t dspIndex) const;

  RecordingHost recorder_;
  DrivingHostOptions options_;
  DspDescriptor* descriptor_ = nullptr;
  std::vector<TablePinInfo> table_;
  std::vector<float> buffers_[2];
  int currentBuffer_ = 0;
  std::int32_t clock_;
  std::int32_t blockStart_;
  bool blockPrepared_ = false;  // the buffer holds the block starting at the current clock
  std::optional<std::int32_t> segmentEnd_;
  bool asleep_ = false;
  std::vector<Queued> queue_;
  std::uint64_t nextOrder_ = 0;
  std::vector<ProcessCall> processCalls_;
  std::vector<PinReport> reports_;
  std::vector<SleepRequest> sleepRequests_;
  std::vector<Delivery> deliveries_;
};

// Wrapping sample-clock sum, written out here so the tests do not check the module's clock
// arithmetic with itself.
inline std::int32_t clockPlus(std::int32_t clock, std::int64_t samples) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) +
                                   static_cast<std::uint32_t>(samples));
}

}  // namespace vorlanx::test
