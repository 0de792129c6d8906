/*
 * Turns the host's plain function calls into virtual calls on an instance and keeps the state the
 * host sees. The host holds the descriptor, whose object pointer leads the two entry functions
 * back to the instance; requests go through dispatch, events through handleEvent. Opening asks the
 * host for a pin count, then walks the property table to set up that many pins, and pin events are
 * accepted only for the pins set up. Delayed calls leave through postEvent and return through
 * handleEvent, which runs them only if their routine is registered.
 */
#include "dsp/dsp_module_base.h"

#include <cmath>
#include <cstring>
#include <new>

#include "vorlanx/host_opcodes.h"

namespace vorlanx {

extern "C" {

void VORLANX_CALL idleRoutine(void*, std::int32_t, std::int32_t) noexcept {}

// The host's entries into an instance: plain functions that forward to the instance.
static HostResult VORLANX_CALL dspDispatcherEntry(DspDescriptor* descriptor, std::int32_t opcode,
                                                  std::int32_t index, std::int32_t value,
                                                  void* pointer, float option) noexcept {
  if (descriptor == nullptr) return 0;
  return static_cast<DspModuleBase*>(descriptor->object)
      ->dispatch(opcode, index, value, pointer, option);
}

// A null event is reported to the instance's policy; a null object has no policy to tell, so it is
// just ignored.
static void VORLANX_CALL dspEventEntry(void* object, HostEvent* event) noexcept {
  if (object == nullptr || event == nullptr) {
    if (object != nullptr) {
      static_cast<DspModuleBase*>(object)->hostPolicy().adapt(HostMisbehaviour::NullArgument);
    }
    return;
  }
  static_cast<DspModuleBase*>(object)->handleEvent(event);
}

}  // extern "C"

DspModuleBase::DspModuleBase(HostCallback callback, void* hostReserved) noexcept
    : callback_(callback), pins_(nullptr), process_{&idleRoutine, {0, 0, 0}} {
  std::memset(&descriptor_, 0, sizeof descriptor_);
  descriptor_.magic = DspDescriptor::Magic;
  descriptor_.word4 = 1;
  descriptor_.hostReserved = hostReserved;
  // The entries cast this void pointer straight back to DspModuleBase, so it must hold the base
  // address, which can differ from a derived object's address.
  descriptor_.object = static_cast<DspModuleBase*>(this);
  descriptor_.dispatcherEntry = &dspDispatcherEntry;
  // Must match the routine process_ starts with, because setProcess compares against process_ and
  // skips the store when nothing differs.
  descriptor_.currentProcess = &idleRoutine;
  descriptor_.eventEntry = &dspEventEntry;
  sampleRate_ = 44100.0f;
  blockSize_ = 1024;
}

DspModuleBase::~DspModuleBase() { releasePins(); }

// Zeroing the count along with the pointer makes pinAt and pin events refuse every index until
// open sets up pins again.
void DspModuleBase::releasePins() noexcept {
  delete[] pins_;
  pins_ = nullptr;
  pinsSetUp_ = 0;
}

void DspModuleBase::onPinStateChange(DspPin*) noexcept {}
void DspModuleBase::close() noexcept {}
void DspModuleBase::spareHook(std::int32_t, std::int32_t) noexcept {}
void DspModuleBase::setSampleRate(float rate) noexcept { sampleRate_ = rate; }
void DspModuleBase::setBlockSize(std::int32_t size) noexcept { blockSize_ = size; }
float DspModuleBase::sampleRate() const noexcept { return sampleRate_; }
std::int32_t DspModuleBase::blockSize() const noexcept { return blockSize_; }
bool DspModuleBase::getPinProperties(std::int32_t, PinProperties*) noexcept { return false; }
bool DspModuleBase::spareQueryA(std::int32_t) noexcept { return false; }
bool DspModuleBase::spareQueryB(std::int32_t) noexcept { return false; }
void DspModuleBase::onOpcode8() noexcept {}
void DspModuleBase::onOpcode8Index(std::int32_t) noexcept {}
void DspModuleBase::onEventType2(std::int32_t, std::int32_t, std::int16_t) noexcept {}
void DspModuleBase::onOpcode12(std::int32_t, std::int32_t, void*) noexcept {}

HostResult DspModuleBase::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* pointer, float option) noexcept {
  switch (opcode) {
    case DspOpcode::Open:
      open();
      return 0;
    case DspOpcode::Close:
      close();
      // The instance and its descriptor are gone after this, so nothing here or in the entry may
      // touch a member afterwards.
      delete this;
      return 1;
    case DspOpcode::SetSampleRate:
      // Written as a negated comparison so that NaN is caught too. The rate reaches setSampleRate
      // unchanged either way, so overrides must cope with it.
      if (!(option > 0.0f) || !std::isfinite(option)) {
        hostPolicy_.adapt(HostMisbehaviour::SampleRateOutOfRange);
      }
      setSampleRate(option);
      return 0;
    case DspOpcode::SetBlockSize:
      if (value < 1) hostPolicy_.adapt(HostMisbehaviour::BlockSizeOutOfRange);
      setBlockSize(value);
      return 0;
    case DspOpcode::GetPinProperties:
      if (pointer == nullptr) {
        hostPolicy_.adapt(HostMisbehaviour::NullArgument);
        return 0;
      }
      return getPinProperties(index, static_cast<PinProperties*>(pointer)) ? 1 : 0;
    case DspOpcode::Opcode8:
      onOpcode8();
      if (index > 0) onOpcode8Index(index);
      return 0;
    case DspOpcode::Opcode12:
      // The hook takes value before index, the reverse of dispatch; both are 32-bit integers, so a
      // swap would compile silently.
      onOpcode12(value, index, pointer);
      return 0;
    case DspOpcode::GetProcessRecord:
      // Points at the live process_, so a later setProcess shows through it. The returned address
      // stays valid only while the instance exists.
      processRecordInfo_ = {1, 16, &process_, 0};
      return reinterpret_cast<HostResult>(&processRecordInfo_);
    default:
      return 0;
  }
}

std::int32_t DspModuleBase::sampleClock() noexcept {
  return static_cast<std::int32_t>(callHost(DspHostOpcode::SampleClock, 0, 0, nullptr, 0.0f));
}

DspPin* DspModuleBase::pinAt(std::int32_t dspIndex) noexcept {
  // Bounded by the pins initialised, not by the array's size, since open may leave slots at the
  // end unused.
  if (pins_ == nullptr || dspIndex < 0 || dspIndex >= pinsSetUp_) return nullptr;
  return &pins_[dspIndex];
}

bool DspModuleBase::getPinPropertiesCleared(std::int32_t index, PinProperties* out) noexcept {
  if (out == nullptr) return false;
  // Fields the hook leaves alone read as zero, even when it returns false; open relies on this
  // when it inspects a row after the loop.
  std::memset(out, 0, sizeof *out);
  return getPinProperties(index, out);
}

void DspModuleBase::open() noexcept {
  const auto count =
      static_cast<std::int32_t>(callHost(DspHostOpcode::PinCount, 0, 0, nullptr, 0.0f));
  // Pins that this open may set up. A count of 0 or less keeps the array of an earlier open.
  std::int32_t capacity = 0;
  if (count > 0) {
    releasePins();
    // The pointer is null at this point, so a refused count and a failed allocation look the same
    // below: capacity stays 0 and no pins exist. A count of 5000 thus drops the old array without
    // building a new one.
    if (count <= MaxPins) pins_ = new (std::nothrow) DspPin[static_cast<std::size_t>(count)];
    if (pins_ != nullptr) capacity = count;
  }
  if (count <= 0 || count > MaxPins) hostPolicy_.adapt(HostMisbehaviour::PinCountOutOfRange);

  std::int32_t made = 0;
  std::int32_t asked = 0;
  PinProperties record;
  bool more = getPinPropertiesCleared(0, &record);
  while (more && made < capacity) {
    // GUI-only rows use up a table index but no DSP index. With rows DSP, GUI-only, DSP, the third
    // row becomes DSP pin 1.
    const bool guiOnly = !rowHasDspPin(record.flags);
    if (!guiOnly) {
      pins_[made].init(this, made, record.dataType, record.variable);
      ++made;
    }
    more = getPinPropertiesCleared(++asked, &record);
  }

  // Read the row before the last one asked: the table's last row when it ran out.
  getPinPropertiesCleared(asked - 1, &record);
  const bool lastIsGuiOnly = !rowHasDspPin(record.flags);
  // An auto-duplicating last row fills the remaining slots with unbound pins of its data type. If
  // four rows gave four pins and the host answered 6, pins 4 and 5 are made here. When the loop
  // stopped because capacity was reached, nothing is left to fill.
  if (!lastIsGuiOnly && (record.flags & PinFlag::AutoDuplicate) != 0) {
    for (; made < capacity; ++made) pins_[made].init(this, made, record.dataType, nullptr);
  }
  if (capacity > 0) pinsSetUp_ = made;
  // More pins than the table gives: the slots beyond it stay unused.
  if (made < capacity) hostPolicy_.adapt(HostMisbehaviour::PinCountOutOfRange);
}

void DspModuleBase::handleEvent(HostEvent* event) noexcept {
  switch (event->type) {
    case HostEventType::PinState: {
      const auto position = reinterpret_cast<std::intptr_t>(event->pointer);
      // Compared at full pointer width before narrowing; otherwise, with 64-bit pointers,
      // 4294967297 would be cut to 1 and reach a real pin.
      if (position < 0 || position >= pinsSetUp_) {
        hostPolicy_.adapt(HostMisbehaviour::PinIndexOutOfRange);
        return;
      }
      if (DspPin* pin = pinAt(static_cast<std::int32_t>(position))) pin->stateChanged(event->int1);
      return;
    }
    case HostEventType::Forwarded:
      // Keeps the low 16 bits as a signed number: 0xFFFF arrives as -1.
      onEventType2(event->time, event->int1, static_cast<std::int16_t>(event->int2 & 0xFFFF));
      return;
    case HostEventType::DelayedCall:
      // The list is empty until a derived class calls acceptMemberRoutines, and until then every
      // delayed call is refused.
      for (MemberRoutine routine : memberRoutines_) {
        if (reinterpret_cast<void*>(routine) == event->pointer) {
          // Stored before the call so that the routine can read its due time through
          // deliveredCallTime().
          deliveredCallTime_ = event->time;
          routine(*this);
          return;
        }
      }
      hostPolicy_.adapt(HostMisbehaviour::UnknownDelayedCall);
      return;
    default:
      return;
  }
}

HostResult DspModuleBase::postDelayedCall(std::int32_t time, MemberRoutine routine) noexcept {
  return postEvent(time, HostEventType::DelayedCall, 0, 0, reinterpret_cast<void*>(routine));
}

HostResult DspModuleBase::postEvent(std::int32_t time, std::int32_t type, std::int32_t int1,
                                    std::int32_t int2, void* pointer) noexcept {
  // The event lives on this stack frame, so its address is good only during the callback.
  HostEvent event{time, type, int1, int2, pointer, nullptr};
  if (callback_ == nullptr) return 0;
  return callback_(&descriptor_, DspHostOpcode::QueueEvent, 0, 0, &event, 0.0f);
}

}  // namespace vorlanx
