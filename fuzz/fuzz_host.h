#pragma once
// The fuzzer's host: it turns host actions into calls of the host library, as any host in the tree
// does. Each instance is a vxhost::DspInstance or GuiInstance, made through the module's exports
// and served through the callback registry; the module's delayed calls wait in the instance's
// EventQueue and are delivered under the instance's CallTiming; blocks are split at due events.
// Every call of an instance with a host callback goes past the boundary audit of `vxhost check`,
// which checks the promises of vxhost/lib/module_promises.h, with the sampler's watch beside it
// (tests/support/sampler_watch.h), which checks what the sampler promises beyond the ABI. A
// broken promise aborts with a message naming it, which the fuzzer reports as a crash.
//
// What the host owns is its oddities: instances without a host callback, an unbound input buffer,
// skewed buffer-start answers, any answer to the pin count, raw requests, events and null entries,
// and, as some hosts do, dropping the delayed calls of an instance that asked to sleep.
// It keeps its side of the bargain all the same, since bad host input that the module cannot
// detect is not the module's fault: it binds every instance's input buffer before anything runs,
// keeps that buffer larger than any block it processes and than the block size it announced when
// it skews its clock answers, delivers queued events it keeps at their due time and never lets
// its clock pass an undelivered one, and forgets an instance and its queued events when it closes
// it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sampler/pin_table.h"
#include "vorlanx/abi.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_event.h"
#include "vxhost/check/audit/boundary_audit.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/module_promises.h"
#include "vxhost/lib/sample_clock.h"

namespace vorlanx::fuzz {

// Largest block the host processes; every instance's input buffer holds one sample more, so that
// a read at the clock right after a block still lies inside it.
inline constexpr std::int32_t MaxBlock = 8192;
// Instances of each kind alive at once.
inline constexpr int MaxInstances = 4;
// Per input: samples processed, events delivered. Each input then runs in milliseconds.
inline constexpr std::int64_t SampleBudget = std::int64_t{1} << 20;
inline constexpr int DeliveryBudget = 4096;

// Sample values of a block, by position in the block.
struct SampleSource {
  enum Kind : std::uint8_t { Constant, Ramp, Alternate, Special, Raw, KindCount };
  Kind kind = Constant;
  float first = 0.0f;
  float second = 0.0f;
  std::array<float, 16> raw{};

  // Writes the block's first count samples.
  void fill(float* out, std::int32_t count) const noexcept;
};

struct DspSlot final : vxhost::DspEventListener {
  std::unique_ptr<vxhost::DspInstance> instance;  // null while the slot is free
  bool hasCallback = true;
  DspDescriptor original{};  // the descriptor as makeModule returned it
  std::array<void*, TablePin::Count> variables{};
  std::int32_t voltsIndex = -1;  // the DSP index of "Volts"
  bool voltsUnbound = false;     // the host writes null instead of the buffer's address
  std::int32_t announcedBlockSize = 1024;
  std::int32_t pinCountAnswer = 8;
  std::int32_t bufferStartSkew = 0;
  std::optional<std::int32_t> latestCallTime;  // of the period call queued last
  std::optional<std::uint8_t> reportedValue;   // outValue of the latest report, for the GUI side
  // Like some hosts, this one drops the delayed calls of an instance that asked to sleep: those
  // queued when it asks, and every one it would deliver while it sleeps. A host keeps to one rule
  // while the instance sleeps: a new one waits until the instance wakes.
  bool dropsCallsAsleep = false;
  bool dropsCallsAsleepOnWaking = false;

  // The host forgets an instance as soon as it closes it.
  bool live() const noexcept { return instance != nullptr; }
  void pinReported(const vxhost::PinReport& report) noexcept override;
  void sleepRequested(std::int64_t clock) noexcept override;
};

struct GuiSlot {
  std::unique_ptr<vxhost::GuiInstance> instance;
  bool hasCallback = true;
  GuiDescriptor original{};

  bool live() const noexcept { return instance != nullptr; }
};

class FuzzHost final : private vxhost::CallObserver {
 public:
  FuzzHost();
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  // Host actions. A selector picks one of the live instances of its kind; with none, the action
  // does nothing.
  void createDsp(bool withCallback, float sampleRate, std::int32_t blockSize, std::int32_t pinCount,
                 bool open);
  void createGui(bool withCallback, std::int32_t initialiseIndex);
  void makeModuleRaw(std::int32_t moduleNumber, std::int32_t kind, bool withCallback);
  void dispatchDsp(std::uint8_t selector, std::int32_t opcode, std::int32_t index,
                   std::int32_t value, bool scratchPointer, float option);
  void dispatchGui(std::uint8_t selector, std::int32_t opcode, std::int32_t index,
                   std::int32_t value, bool scratchPointer, float option);
  void changePinState(std::uint8_t selector, std::int32_t dspIndex, std::int32_t state);
  // Writes bits into the variable bound to a table row, as wide as the row's data type, and
  // optionally announces the change as a one-shot state change.
  void writeProperty(std::uint8_t selector, std::int32_t row, std::uint32_t bits, bool announce);
  void deliverRawEvent(std::uint8_t selector, const HostEvent& event);
  void processBlock(std::int32_t count, std::int32_t offset, const SampleSource& samples,
                    bool honourSleep);
  // Calls the current routine with a block that holds no samples: a count of 0 or less, or a
  // negative offset. The clock does not move.
  void processEmptyBlock(std::uint8_t selector, std::int32_t offset, std::int32_t count);
  // Moves the clock without processing, delivering what comes due; 0 moves to the next due event.
  void advanceClock(std::uint32_t samples);
  void queryModuleProperties(std::int32_t moduleNumber, bool nullRecord);
  void callEntriesWithNull(std::uint8_t selector, std::uint8_t which);
  void configure(std::uint8_t selector, std::int32_t pinCountAnswer, std::int32_t bufferStartSkew);
  // From now on, the instance's delayed calls are delivered under this timing, and dropped while
  // it sleeps or not.
  void setCallTiming(std::uint8_t selector, vxhost::CallTiming timing, bool dropCallsAsleep);
  // The host changes a GUI pin's value and tells the GUI instance.
  void writeGuiPin(std::uint8_t selector, std::int32_t row, std::uint32_t value);

  // What a type-21 event needs to reach the period routine: the routine word the module queued,
  // and the due time of an instance's latest call.
  void* periodRoutineWord() const noexcept { return periodRoutineWord_; }
  std::optional<std::int32_t> latestCallTime(std::uint8_t selector) const noexcept;
  std::int32_t clock() const noexcept { return vxhost::clockWord(clock_); }

  // Checked after every action.
  void checkInvariants();
  // Closes every instance, as a host does when it unloads the module.
  void teardown();
  bool exhausted() const noexcept { return deliveriesLeft_ <= 0; }
  void startAction(int number) noexcept { action_ = number; }

 private:
  [[noreturn]] void fail(vxhost::Promise promise, const char* seen) const;
  [[noreturn]] void fail(vxhost::PromiseName promise, const char* seen) const;
  // Every watched call goes past the audit, which fails the input at its first finding.
  void callBegan(const vxhost::BoundaryCall& call) noexcept override;
  void callEnded(const vxhost::BoundaryCall& call) noexcept override;
  void requireAuditClean() const {
    if (audit_.findingCount() != 0) failAudit();
  }
  [[noreturn]] void failAudit() const;

  DspSlot* dspSlot(std::uint8_t selector) noexcept;
  GuiSlot* guiSlot(std::uint8_t selector) noexcept;
  DspSlot* dspSlotOf(const void* descriptor) noexcept;
  DspSlot* freeDspSlot() noexcept;
  GuiSlot* freeGuiSlot() noexcept;
  DspSlot* makeDsp(bool withCallback);
  GuiSlot* makeGui(bool withCallback);
  void bindVolts(DspSlot& slot) noexcept;
  // The input buffers' first sample is now at this clock.
  void moveBufferStart(std::int64_t clock) noexcept;
  // The host's clock, and the block the delayed calls are timed against, as the instance sees them.
  vxhost::DspInstance& synced(DspSlot& slot) noexcept;
  vxhost::GuiInstance& synced(GuiSlot& slot) noexcept;
  void deliver(DspSlot& slot, const HostEvent& event);
  void runRoutine(DspSlot& slot, std::int32_t offset, std::int32_t count);
  // The instance whose queue holds the earliest due event, first slot first at one clock.
  DspSlot* nextDue() noexcept;
  void deliverNext(DspSlot& slot);
  void carryReports();
  void checkDsp(DspSlot& slot);
  void checkGui(const GuiSlot& slot) const;

  std::array<DspSlot, MaxInstances> dsp_;
  std::array<GuiSlot, MaxInstances> gui_;
  std::int64_t clock_ = 0;
  std::int64_t bufferStartClock_ = 0;  // clock of position 0 of the input buffers
  std::vector<float> block_ = std::vector<float>(MaxBlock);  // the samples of the latest block
  std::int64_t samplesLeft_ = SampleBudget;
  int deliveriesLeft_ = DeliveryBudget;
  void* periodRoutineWord_ = nullptr;
  // Sees every call into the instances that have a host callback and every host call, and checks
  // the promises of vxhost/lib/module_promises.h, and beside it the sampler's watch.
  vxhost::check::BoundaryAudit audit_;
  int action_ = 0;
  alignas(16) std::array<std::uint8_t, 256> scratch_{};  // what the host points to in requests
};

}  // namespace vorlanx::fuzz
