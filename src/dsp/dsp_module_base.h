#pragma once
// Base class of every DSP instance: owns the host-visible descriptor, maps dispatcher opcodes onto
// virtual hooks with do-nothing defaults, keeps sample rate and block size, owns the pins, and
// selects the routine the host calls for each block.

#include <cstdint>
#include <span>

#include "dsp/dsp_pin.h"
#include "dsp/routine_glue.h"
#include "policy/host_misbehaviour.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vorlanx/process_record.h"

namespace vorlanx {

// A routine that does nothing: the current routine of a new instance.
extern "C" void VORLANX_CALL idleRoutine(void* object, std::int32_t offset,
                                         std::int32_t count) noexcept;

class DspModuleBase {
 public:
  DspModuleBase(HostCallback callback, void* hostReserved) noexcept;
  virtual ~DspModuleBase();

  // Descriptors hold the instance's own address.
  DspModuleBase(const DspModuleBase&) = delete;
  DspModuleBase& operator=(const DspModuleBase&) = delete;
  DspModuleBase(DspModuleBase&&) = delete;
  DspModuleBase& operator=(DspModuleBase&&) = delete;

  // Hooks, in their fixed order. Derived classes override only what they need.
  virtual void onPinStateChange(DspPin* pin) noexcept;
  virtual void handleEvent(HostEvent* event) noexcept;
  virtual HostResult dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                              void* pointer, float option) noexcept;
  virtual void open() noexcept;
  virtual void close() noexcept;
  virtual void spareHook(std::int32_t, std::int32_t) noexcept;
  virtual void setSampleRate(float rate) noexcept;
  virtual void setBlockSize(std::int32_t size) noexcept;
  virtual float sampleRate() const noexcept;
  virtual std::int32_t blockSize() const noexcept;
  virtual bool getPinProperties(std::int32_t index, PinProperties* out) noexcept;
  virtual bool spareQueryA(std::int32_t) noexcept;
  virtual bool spareQueryB(std::int32_t) noexcept;
  virtual void onOpcode8() noexcept;
  virtual void onOpcode8Index(std::int32_t index) noexcept;
  virtual void onEventType2(std::int32_t time, std::int32_t int1, std::int16_t value) noexcept;
  virtual void onOpcode12(std::int32_t value, std::int32_t index, void* pointer) noexcept;

  DspDescriptor* descriptor() noexcept { return &descriptor_; }
  const DspDescriptor* descriptor() const noexcept { return &descriptor_; }

  // Makes record current and tells the host (opcode 22), unless it equals the current record.
  // Defined here, like callHost, because routines switch themselves once per period from the
  // per-block path: inlined, a switch to a known routine is one comparison, the stores and the
  // host call, with no record copied through memory on the way.
  void setProcess(ProcessRecord record) noexcept {
    const bool differs = record.routine != process_.routine ||
                         (record.routine != nullptr && (record.extra[0] != process_.extra[0] ||
                                                        record.extra[1] != process_.extra[1] ||
                                                        record.extra[2] != process_.extra[2]));
    if (!differs) return;
    process_ = record;
    // Written before the host is told, so the host finds the new routine while it handles
    // opcode 22.
    descriptor_.currentProcess = record.routine;
    callHost(DspHostOpcode::ProcessChanged, 0, 0, nullptr, 0.0f);
  }
  ProcessRecord processRecord() const noexcept { return process_; }

  HostResult callHost(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                      float option) noexcept {
    if (callback_ == nullptr) return 0;
    return callback_(&descriptor_, opcode, index, value, pointer, option);
  }
  // The host's current sample clock; 0 without a host.
  std::int32_t sampleClock() noexcept;

  // The pin at a DSP index, or null when that position holds no pin that open set up.
  DspPin* pinAt(std::int32_t dspIndex) noexcept;
  // Number of pins the latest open that built an array set up (DSP indices 0 to pinCount() - 1).
  std::int32_t pinCount() const noexcept { return pinsSetUp_; }

  // Queues a delayed call of one of this class's member routines at a sample clock.
  HostResult postDelayedCall(std::int32_t time, MemberRoutine routine) noexcept;
  HostResult postEvent(std::int32_t time, std::int32_t type, std::int32_t int1, std::int32_t int2,
                       void* pointer) noexcept;

  // Like getPinProperties, on a record cleared first.
  bool getPinPropertiesCleared(std::int32_t index, PinProperties* out) noexcept;

  // Pin arrays larger than this are refused like a failed allocation: a host count beyond any
  // real module would otherwise make open construct millions of pins.
  static constexpr std::int32_t MaxPins = 4096;

  // What this instance's host did wrong, where the build counts it; see policy/host_misbehaviour.h.
  const HostMisbehaviourPolicy& hostPolicy() const noexcept { return hostPolicy_; }

 protected:
  // The member routines that delayed calls may run on this class. A delivered delayed call whose
  // word is not one of them runs nothing, so the instance never jumps to an address from outside.
  void acceptMemberRoutines(std::span<const MemberRoutine> routines) noexcept {
    memberRoutines_ = routines;
  }
  // The due time of the delayed call being delivered; meaningful inside a member routine.
  std::int32_t deliveredCallTime() const noexcept { return deliveredCallTime_; }

 private:
  void releasePins() noexcept;

  HostCallback callback_;
  DspDescriptor descriptor_;
  float sampleRate_;
  std::int32_t blockSize_;
  DspPin* pins_;
  ProcessRecord process_;
  ProcessRecordInfo processRecordInfo_{};
  std::int32_t pinsSetUp_ = 0;
  std::span<const MemberRoutine> memberRoutines_;
  std::int32_t deliveredCallTime_ = 0;
  [[no_unique_address]] HostMisbehaviourPolicy hostPolicy_;
};

}  // namespace vorlanx
