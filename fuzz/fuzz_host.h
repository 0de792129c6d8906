#pragma once
// The fuzzer's host: it drives the module only through its exports (reached through the host
// library) and descriptor entries, as a real host does, serves the module's host calls, keeps the
// event queue and the sample clock, and checks the promises of vxhost/lib/module_promises.h: every
// call goes past the boundary audit of `vxhost check` for the ABI's, and the host checks the
// sampler's. A broken promise aborts with a message naming it, which the fuzzer reports as a crash.
//
// The host itself keeps its side of the bargain, since bad host input that the module cannot
// detect is not the module's fault: it binds every instance's input buffer before anything runs,
// keeps that buffer larger than any block it processes and than the block size it announced when
// it skews its clock answers, delivers queued events at their due time and never lets its clock
// pass an undelivered one, and forgets an instance and its queued events when it closes it.

#include "vxhost/lib/call_timing.h"
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/dsp_descriptor.h"
#include "dsp/host_event.h"
#include "gui/gui_descriptor.h"
#include "host/abi.h"
#include "sampler/pin_table.h"
#include "vxhost/check/boundary_audit.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/module_promises.h"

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

// A period call as the host saw it queued.
struct PeriodCall {
  std::int32_t time;
  void* routine;
};

// The module's chain of period calls as the host sees it: the call of the chain that is pending,
// and the clock at which the chain last acted (judged, queued a call, or put one off).
struct PeriodChain {
  bool pending = false;
  std::int32_t due = 0;
  std::int32_t actedAt = 0;
  std::int32_t block = 1;  // the announced block size when the pending call was queued
};

struct DspSlot {
  DspDescriptor* descriptor = nullptr;  // null while the slot is free
  int id = 0;                           // names the instance in the event queue
  bool hasCallback = true;
  DspDescriptor original{};             // the descriptor as makeModule returned it
  std::array<void*, TablePin::Count> variables{};
  std::vector<float> buffer;            // MaxBlock + 1 samples, bound to "Volts"
  bool voltsUnbound = false;            // the host writes null instead of the buffer's address
  std::int32_t announcedBlockSize = 1024;
  std::int32_t pinCountAnswer = 8;
  std::int32_t bufferStartSkew = 0;
  // From the pin table: rows that get a DSP pin, and whether the last row fills spare slots.
  std::int32_t tablePins = 0;
  bool autoDuplicate = false;
  // Pins the latest open set up, as follows from the table and the host's answer to the count.
  std::int32_t pinsSetUp = 0;
  std::optional<PeriodCall> latestCall;  // the period call queued last
  PeriodChain chain;
  // How the host delivers the delayed calls this instance queues: on time, twice, late, or at the
  // start of their block, with or without their own time word.
  vxhost::CallTiming callTiming = vxhost::CallTiming::Exact;
  bool streaming = false;  // "Volts" was delivered Streaming since the last open
  bool asleep = false;     // asked to sleep since its last pin change
  std::optional<std::uint8_t> reportedValue;  // outValue of the latest report, for the GUI side

  bool live() const noexcept { return descriptor != nullptr; }
  bool inert() const noexcept { return pinsSetUp < DspPinIndex::Count; }
};

struct GuiSlot {
  GuiDescriptor* descriptor = nullptr;
  bool hasCallback = true;
  GuiDescriptor original{};
  std::array<std::uint32_t, TablePin::Count> pins{};  // the host's pin values, by table row

  bool live() const noexcept { return descriptor != nullptr; }
};

class FuzzHost {
 public:
  FuzzHost();
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  // Host actions. A selector picks one of the live instances of its kind; with none, the action
  // does nothing.
  void createDsp(bool withCallback, float sampleRate, std::int32_t blockSize,
                 std::int32_t pinCount, bool open);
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
  // From now on, the instance's delayed calls are delivered under this timing.
  void setCallTiming(std::uint8_t selector, vxhost::CallTiming timing);
  // The host changes a GUI pin's value and tells the GUI instance.
  void writeGuiPin(std::uint8_t selector, std::int32_t row, std::uint32_t value);

  // What a type-21 event needs to reach the period routine: the routine word the module queued,
  // and the due time of an instance's latest call.
  void* periodRoutineWord() const noexcept { return periodRoutineWord_; }
  std::optional<std::int32_t> latestCallTime(std::uint8_t selector) const noexcept;
  std::int32_t clock() const noexcept { return static_cast<std::int32_t>(clock_); }

  // Checked after every action.
  void checkInvariants();
  // Closes every instance, as a host does when it unloads the module.
  void teardown();
  bool exhausted() const noexcept { return deliveriesLeft_ <= 0; }
  void startAction(int number) noexcept { action_ = number; }

  static HostResult VORLANX_CALL callback(void* descriptor, std::int32_t opcode, std::int32_t index,
                                          std::int32_t value, void* pointer, float option);

 private:
  struct Queued {
    HostEvent event;     // as delivered; its time word may differ from the due clock
    std::int32_t due;    // the clock at which the host delivers it
    int instance;
    std::uint64_t sequence;
  };
  // Host calls an instance makes while the host delivers one event to it.
  struct Delivery {
    int calls = 0;
    int clockReads = 0;
    std::int32_t queuedTime = 0;  // of the last call queued
    int reportsOnOut = 0;
    int queued = 0;
    int sleeps = 0;
  };

  [[noreturn]] void fail(vxhost::Promise promise, const char* seen) const;
  // Tell the audit of a call, and fail at its first finding.
  void began(const vxhost::BoundaryCall& call);
  void ended(const vxhost::BoundaryCall& call);
  void requireAuditClean() const {
    if (audit_.findingCount() != 0) failAudit();
  }
  [[noreturn]] void failAudit() const;
  HostResult serveDsp(DspSlot& slot, std::int32_t opcode, std::int32_t index, std::int32_t value,
                      void* pointer);
  HostResult serveGui(GuiSlot& slot, std::int32_t opcode, std::int32_t index, std::int32_t value,
                      void* pointer);

  DspSlot* dspSlot(std::uint8_t selector) noexcept;
  GuiSlot* guiSlot(std::uint8_t selector) noexcept;
  DspSlot* freeDspSlot() noexcept;
  GuiSlot* freeGuiSlot() noexcept;
  void adoptDsp(DspSlot& slot, DspDescriptor* descriptor, bool withCallback);
  void adoptGui(GuiSlot& slot, GuiDescriptor* descriptor, bool withCallback);
  void bindVolts(DspSlot& slot) noexcept;
  // A dispatcher call into the instance of a DSP or GUI slot, marked as the instance being called.
  template <class Slot>
  HostResult callDispatcher(Slot& slot, std::int32_t opcode, std::int32_t index,
                            std::int32_t value, void* pointer, float option);
  void forgetDsp(DspSlot& slot);
  void deliver(DspSlot& slot, HostEvent event);
  void runRoutine(DspSlot& slot, std::int32_t offset, std::int32_t count);
  void queueDelayedCall(const DspSlot& slot, HostEvent event, std::uint32_t ahead);
  std::optional<std::size_t> nextDue() const noexcept;
  void deliverQueued(std::size_t position);
  void carryReports();
  void checkDsp(DspSlot& slot);
  void checkGui(const GuiSlot& slot) const;

  std::array<DspSlot, MaxInstances> dsp_;
  std::array<GuiSlot, MaxInstances> gui_;
  std::vector<Queued> queue_;
  std::uint64_t sequence_ = 0;
  int nextId_ = 1;
  std::uint32_t clock_ = 0;
  std::uint32_t bufferStartClock_ = 0;  // clock of position 0 of the input buffers
  std::vector<float> block_ = std::vector<float>(MaxBlock);  // the samples of the latest block
  std::int64_t samplesLeft_ = SampleBudget;
  int deliveriesLeft_ = DeliveryBudget;
  void* periodRoutineWord_ = nullptr;
  // Sees every call into the instances that have a host callback and every host call, and checks
  // the promises of every module of this ABI (vxhost/lib/module_promises.h).
  vxhost::check::BoundaryAudit audit_;
  DspSlot* deliveringTo_ = nullptr;
  Delivery delivery_;
  int action_ = 0;
  alignas(16) std::array<std::uint8_t, 256> scratch_{};  // what the host points to in requests
};

}  // namespace vorlanx::fuzz
