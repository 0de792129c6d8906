/*
 * Plays a host for the linked module: it makes DSP and GUI instances in fixed slots, sends them
 * requests, events and sample blocks, and aborts at the first broken promise. A selector byte
 * picks a live slot, synced gives that instance the current clock, and the call goes in. Calls
 * crossing the boundary come back through callBegan and callEnded, where the audit is checked at
 * once. The slots share one clock, one buffer start and the budgets of samples and deliveries.
 * processBlock and advanceClock move the clock and deliver queued events on the way.
 * checkInvariants compares what the instances show with what they showed when made, and teardown
 * closes those still alive.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "entry/exports.h"
#include "sampler_watch.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"
#include "vorlanx/process_record.h"
#include "vorlanx/sample_clock.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/sample_clock.h"

namespace vorlanx::fuzz {

using vxhost::Promise;

namespace {

// The module, linked into the fuzzer, reached through its two exports as a host reaches it.
const std::shared_ptr<const vxhost::ModuleLibrary>& linkedModule() {
  // Built on the first call and kept for the life of the process, so references handed out by
  // module() stay valid.
  static const std::shared_ptr<const vxhost::ModuleLibrary> linked =
      vxhost::ModuleLibrary::linked({&::getModuleProperties, &::makeModule, "vorlanx (linked)"});
  return linked;
}

const vxhost::ModuleLibrary& module() { return *linkedModule(); }

// Pin-table failures are reported under the sampler's own promise, since the general Promise list
// is about hosts and modules at large.
constexpr vxhost::PromiseName samplerPinTable =
    vorlanx::test::samplerPromise(vorlanx::test::SamplerPromise::PinTable);

// The pins a GUI instance's host keeps: the module's published table, no instance asked.
const vxhost::PinLayout& guiPins() {
  // Read once and then shared by all GUI instances, which therefore cannot differ in their pins.
  static const vxhost::PinLayout layout = vxhost::PinLayout::read(
      [](std::int32_t row, PinProperties& record) {
        // Answering false ends the table, so pinRows is not indexed past its last row.
        if (row >= TablePin::Count) return false;
        describePin(pinRows[row], nullptr, record);
        return true;
      },
      TablePin::Count);
  return layout;
}

// Values that filters and comparisons tend to mishandle: NaN, both infinities, denormals, negative
// zero and the largest finite magnitudes. The last one, 1.0e-39, is also denormal, as it lies
// below FLT_MIN (about 1.18e-38).
constexpr float specialSamples[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::denorm_min(),
                                    -0.0f,
                                    FLT_MAX,
                                    -FLT_MAX,
                                    1.0e-39f};

// A DSP index that a table row's pin has when the instance has all its pins, or -1.
std::int32_t dspIndexOfRow(std::int32_t row) noexcept {
  // DspToGuiIn is the one row without a DSP index, so rows after it move down by one. If it were
  // row 6, row 5 would keep index 5 and row 7 would get index 6.
  if (row == TablePin::DspToGuiIn) return -1;
  return row < TablePin::DspToGuiIn ? row : row - 1;
}

}  // namespace

// Writes exactly count samples, and none when count is zero. The pattern starts afresh on each
// call, so it does not run on from one block to the next.
void SampleSource::fill(float* out, std::int32_t count) const noexcept {
  switch (kind) {
    case Ramp:
      // Each sample is worked out from its index, not added to the one before, so rounding errors
      // do not build up along a ramp.
      for (std::int32_t i = 0; i < count; ++i) out[i] = first + second * static_cast<float>(i);
      return;
    case Alternate:
      for (std::int32_t i = 0; i < count; ++i) out[i] = i % 2 == 0 ? first : second;
      return;
    case Special:
      for (std::int32_t i = 0; i < count; ++i) {
        // The table repeats: with eight entries, sample 8 is NaN again and sample 9 is positive
        // infinity.
        out[i] = specialSamples[static_cast<std::size_t>(i) % std::size(specialSamples)];
      }
      return;
    case Raw:
      for (std::int32_t i = 0; i < count; ++i)
        out[i] = raw[static_cast<std::size_t>(i) % raw.size()];
      return;
    default:
      // A kind without a case of its own gives a constant signal at first, so a decoded kind
      // cannot leave the buffer unwritten.
      std::fill(out, out + count, first);
      return;
  }
}

FuzzHost::FuzzHost() {
  // Builds the shared GUI pin table before any instance exists, so its first use does not fall in
  // the middle of an action.
  guiPins();
  audit_.addWatch(vorlanx::test::SamplerWatch::make());
}

FuzzHost::~FuzzHost() = default;

void FuzzHost::fail(vxhost::Promise promise, const char* seen) const {
  fail(vxhost::promiseName(promise), seen);
}

// Does not return. Callers rely on this: they go on to use a pointer right after a check that
// fails on null. The abort is what the fuzzer sees as a crash, and the action number and clock
// tell where in the input it came.
void FuzzHost::fail(vxhost::PromiseName broken, const char* seen) const {
  std::fprintf(stderr, "vorlanx fuzz host: broke %s (%s): %s (action %d, clock %d)\n", broken.name,
               broken.text, seen, action_, clock());
  std::abort();
}

// Keeps the byte the instance wrote to its DspToGuiOut variable. It waits in reportedValue until
// carryReports passes it on, and a second report before then replaces the first.
void DspSlot::pinReported(const vxhost::PinReport& report) noexcept {
  if (report.dspIndex != DspPinIndex::DspToGuiOut || variables[TablePin::DspToGuiOut] == nullptr)
    return;
  std::uint8_t out = 0;
  std::memcpy(&out, variables[TablePin::DspToGuiOut], sizeof out);
  reportedValue = out;
}

namespace {
// Both tests matter: delayed calls from another origin, and other events the module queued, stay
// in the queue.
bool isModulesDelayedCall(const vxhost::QueuedEvent& queued) noexcept {
  return queued.origin == vxhost::EventOrigin::Module &&
         queued.event.type == HostEventType::DelayedCall;
}
}  // namespace

// Delivery takes an event out of the queue before the instance sees it, so none it holds goes.
void DspSlot::sleepRequested(std::int64_t) noexcept {
  if (dropsCallsAsleep) instance->queue().eraseIf(&isModulesDelayedCall);
}

void FuzzHost::callBegan(const vxhost::BoundaryCall& call) noexcept {
  audit_.callBegan(call);
  // Checked at each boundary crossing, not at the end of the action, so the abort happens with the
  // offending call still on the stack.
  requireAuditClean();
}

void FuzzHost::callEnded(const vxhost::BoundaryCall& call) noexcept {
  audit_.callEnded(call);
  requireAuditClean();
  // What a type-21 event needs to reach the period routine: the routine word the module queued,
  // and the due time of an instance's latest call.
  if (call.kind == vxhost::CallKind::HostCall && call.side == vxhost::Side::Dsp &&
      call.opcode == DspHostOpcode::QueueEvent && call.event != nullptr) {
    // The latest word queued by any DSP instance, kept for callEntriesWithNull, which needs a
    // plausible one for its event.
    periodRoutineWord_ = call.event->pointer;
    // The call names only a descriptor, so the slot has to be searched for and may not be found.
    if (DspSlot* slot = dspSlotOf(call.descriptor)) slot->latestCallTime = call.event->time;
  }
}

void FuzzHost::failAudit() const {
  // A named local, because the text passed to fail points into it and must outlive the call.
  const std::vector<std::string> findings = audit_.findings();
  fail(audit_.firstBroken().value_or(vxhost::promiseName(Promise::HostCallsInsideModuleCalls)),
       findings.empty() ? "" : findings.front().c_str());
}

// Maps any byte to a live instance, so no input is wasted on an empty slot. With three live slots,
// selector 7 gives 7 % 3 = 1, the second live one. Null only when none is live, which callers
// treat as an action with no effect.
DspSlot* FuzzHost::dspSlot(std::uint8_t selector) noexcept {
  std::array<DspSlot*, MaxInstances> live{};
  std::size_t count = 0;
  for (DspSlot& slot : dsp_) {
    if (slot.live()) live[count++] = &slot;
  }
  return count == 0 ? nullptr : live[selector % count];
}

// Chooses among live GUI slots by the same rule as dspSlot. The two counts are separate, so one
// selector need not give a paired DSP and GUI.
GuiSlot* FuzzHost::guiSlot(std::uint8_t selector) noexcept {
  std::array<GuiSlot*, MaxInstances> live{};
  std::size_t count = 0;
  for (GuiSlot& slot : gui_) {
    if (slot.live()) live[count++] = &slot;
  }
  return count == 0 ? nullptr : live[selector % count];
}

// Descriptors are compared by address, and only in live slots, because a closed slot has no
// instance to ask.
DspSlot* FuzzHost::dspSlotOf(const void* descriptor) noexcept {
  for (DspSlot& slot : dsp_) {
    if (slot.live() && slot.instance->descriptor() == descriptor) return &slot;
  }
  return nullptr;
}

DspSlot* FuzzHost::freeDspSlot() noexcept {
  for (DspSlot& slot : dsp_) {
    if (!slot.live()) return &slot;
  }
  return nullptr;
}

GuiSlot* FuzzHost::freeGuiSlot() noexcept {
  for (GuiSlot& slot : gui_) {
    if (!slot.live()) return &slot;
  }
  return nullptr;
}

// Gathers the live slots in the same order as dspSlot, so a selector names the same instance in
// both. Empty when no DSP instance is live.
std::optional<std::int32_t> FuzzHost::latestCallTime(std::uint8_t selector) const noexcept {
  std::array<const DspSlot*, MaxInstances> live{};
  std::size_t count = 0;
  for (const DspSlot& slot : dsp_) {
    if (slot.live()) live[count++] = &slot;
  }
  if (count == 0) return std::nullopt;
  return live[selector % count]->latestCallTime;
}

// Call this right before entering the instance: the clock may have moved since the last call, and
// the module can ask for the time during the call.
vxhost::DspInstance& FuzzHost::synced(DspSlot& slot) noexcept {
  vxhost::DspInstance& instance = *slot.instance;
  instance.setClock(clock_);
  // On a grid of blocks of the announced size from clock 0, as the timings are defined on one.
  const std::int32_t block = std::max(slot.announcedBlockSize, 1);
  // With clock 1000 and a block of 64, the block starts at 1000 - 40 = 960. Raising the size to at
  // least 1 above keeps a zero or negative announced size from dividing by zero or giving a
  // backward block.
  instance.setBlock(clock_ - clock_ % block, block);
  return instance;
}

vxhost::GuiInstance& FuzzHost::synced(GuiSlot& slot) noexcept {
  slot.instance->setClock(clock_);
  return *slot.instance;
}

// Returns null only when the slots are full. A module that refuses or fills in its descriptor
// badly ends the run instead. The instance comes back bound but not opened, with no sample rate or
// block size announced.
DspSlot* FuzzHost::makeDsp(bool withCallback) {
  DspSlot* slot = freeDspSlot();
  if (slot == nullptr) return nullptr;
  // The host's reserved word is the slot, which the host never reads back: the registry finds an
  // instance by its descriptor.
  auto* descriptor = static_cast<DspDescriptor*>(
      module().makeModule()(0, 1, withCallback ? vxhost::callback_registry::callback() : nullptr,
                            slot));
  if (descriptor == nullptr) fail(Promise::ExportsAsDeclared, "makeModule refused a DSP instance");
  // The descriptor is checked before it is wrapped, since the instance made below calls through
  // these entries.
  if (descriptor->magic != DspDescriptor::Magic || descriptor->object == nullptr ||
      descriptor->dispatcherEntry == nullptr || descriptor->eventEntry == nullptr ||
      descriptor->currentProcess == nullptr || descriptor->hostReserved != slot) {
    fail(Promise::DescriptorWordsFixed, "a new DSP descriptor is not filled in");
  }
  // The slot may hold settings from an instance closed earlier, such as a skew or an unbound
  // input. It is reset in place, so the slot address already given to the module stays the right
  // one.
  slot->instance.reset();
  *slot = DspSlot{};
  slot->hasCallback = withCallback;
  // Taken before any request is made; checkDsp later compares the fixed words with this copy.
  slot->original = *descriptor;
  slot->instance = std::make_unique<vxhost::DspInstance>(descriptor, vxhost::Ownership::Host);
  vxhost::DspInstance& instance = *slot->instance;
  // An instance without a host callback cannot tell the host of a new routine; the audit watches
  // the instances that can.
  if (withCallback) instance.setObserver(this);
  // From here on the slot hears of pin reports and sleep requests through pinReported and
  // sleepRequested.
  instance.addListener(slot);

  // A host reads the whole pin table before anything else, binds the input and writes every
  // property's default.
  const vxhost::PinLayout* layout = nullptr;
  // A host-library error here means the module's table is wrong, so it is turned into a broken
  // promise instead of escaping as an exception.
  try {
    layout = &synced(*slot).readPinLayout();
  } catch (const vxhost::HostError&) {
    fail(samplerPinTable, "the pin table describes a row after its last");
  }
  if (!vorlanx::test::isThresholdSampler(module().identity(), *layout))
    fail(samplerPinTable, "the pin table is not the sampler's nine rows");
  for (const vxhost::PinInfo& pin : layout->pins()) {
    if (pin.variable == nullptr) fail(samplerPinTable, "a row of the pin table is missing");
    // Indexed by table row, not by DSP index, as writeProperty and bindVolts look variables up by
    // row.
    slot->variables[static_cast<std::size_t>(pin.row)] = pin.variable;
    // Boolean inputs are written even without being properties with a default, so they do not
    // start with whatever the module left there.
    if ((pin.isProperty() && pin.hasDefault) ||
        (pin.direction == PinDirection::In && pin.dataType == PinDataType::Bool)) {
      vxhost::writeBound(pin.variable, vxhost::defaultValue(pin));
    }
    if (pin.isStreamInput()) slot->voltsIndex = pin.dspIndex;
  }
  instance.setPinCountAnswer(slot->pinCountAnswer);
  // Must come before bindVolts, which needs the buffers. They take MaxBlock + 1 samples, and
  // processBlock writes no further than MaxBlock.
  instance.prepareStreams(MaxBlock + 1);
  bindVolts(*slot);
  return slot;
}

// Like makeDsp, returns null when the slots are full and fails on a bad descriptor. The pins come
// from the shared table, so the new instance is not asked for them.
GuiSlot* FuzzHost::makeGui(bool withCallback) {
  GuiSlot* slot = freeGuiSlot();
  if (slot == nullptr) return nullptr;
  auto* descriptor = static_cast<GuiDescriptor*>(
      module().makeModule()(0, 2, withCallback ? vxhost::callback_registry::callback() : nullptr,
                            slot));
  if (descriptor == nullptr) fail(Promise::ExportsAsDeclared, "makeModule refused a GUI instance");
  if (descriptor->magic != GuiDescriptor::Magic || descriptor->object == nullptr ||
      descriptor->dispatcherEntry == nullptr || descriptor->hostReserved != slot) {
    fail(Promise::DescriptorWordsFixed, "a new GUI descriptor is not filled in");
  }
  slot->instance.reset();
  slot->hasCallback = withCallback;
  slot->original = *descriptor;
  slot->instance = std::make_unique<vxhost::GuiInstance>(descriptor, vxhost::Ownership::Host);
  slot->instance->definePins(guiPins());
  slot->instance->setRecordWrites(false);
  if (withCallback) slot->instance->setObserver(this);
  return slot;
}

// Run again after a change to the buffer start, skew, announced block size or unbound flag, since
// the binding is worked out from all four.
void FuzzHost::bindVolts(DspSlot& slot) noexcept {
  vxhost::DspInstance& instance = *slot.instance;
  std::int64_t start = bufferStartClock_;
  // A skewed answer puts the clock outside the block; the instance may only read within the
  // block size it was told, which this buffer holds.
  if (slot.announcedBlockSize <= instance.streamCapacity()) start -= slot.bufferStartSkew;
  instance.beginStreamBlock(slot.voltsIndex, start);
  // The null is written after beginStreamBlock, so that it is the last word on where the input
  // points.
  if (slot.voltsUnbound) {
    float* const none = nullptr;
    std::memcpy(slot.variables[TablePin::Volts], &none, sizeof none);
  }
}

// Follows the order of a normal start: pin count, sample rate, block size, then open. With open
// false the instance stays unopened, so later actions reach it in that state.
void FuzzHost::createDsp(bool withCallback, float sampleRate, std::int32_t blockSize,
                         std::int32_t pinCount, bool open) {
  DspSlot* slot = makeDsp(withCallback);
  if (slot == nullptr) return;
  slot->pinCountAnswer = pinCount;
  slot->instance->setPinCountAnswer(pinCount);
  synced(*slot).setSampleRate(sampleRate);
  // Set before the call, because synced lays out the block grid from it.
  slot->announcedBlockSize = blockSize;
  synced(*slot).setBlockSize(blockSize);
  bindVolts(*slot);
  if (open) synced(*slot).open();
}

void FuzzHost::createGui(bool withCallback, std::int32_t initialiseIndex) {
  GuiSlot* slot = makeGui(withCallback);
  if (slot == nullptr) return;
  if (synced(*slot).dispatch(GuiOpcode::Initialise, initialiseIndex) != 0) {
    fail(Promise::AnswersInRange, "GUI initialise answered other than 0");
  }
}

// Number 0 with kind 1 or 2 is the only valid request; any other must give null. Valid ones go
// through makeDsp or makeGui, giving an instance that has not been opened or initialised.
void FuzzHost::makeModuleRaw(std::int32_t moduleNumber, std::int32_t kind, bool withCallback) {
  if (moduleNumber != 0 || (kind != 1 && kind != 2)) {
    const HostCallback callback = withCallback ? vxhost::callback_registry::callback() : nullptr;
    if (module().makeModule()(moduleNumber, kind, callback, nullptr) != nullptr) {
      fail(Promise::ExportsAsDeclared,
           "makeModule made an instance for a module number or kind it does not have");
    }
    return;
  }
  if (kind == 1) {
    makeDsp(withCallback);
  } else {
    makeGui(withCallback);
  }
}

void FuzzHost::dispatchDsp(std::uint8_t selector, std::int32_t opcode, std::int32_t index,
                           std::int32_t value, bool scratchPointer, float option) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  // Gives each request the same starting bytes, so what an earlier one wrote there cannot change
  // the outcome.
  scratch_.fill(0x5A);
  void* const pointer = scratchPointer ? scratch_.data() : nullptr;
  // Taken over as it is, even if zero or negative, and before synced uses it.
  if (opcode == DspOpcode::SetBlockSize) slot->announcedBlockSize = value;
  const HostResult result = synced(*slot).dispatch(opcode, index, value, pointer, option);
  switch (opcode) {
    case DspOpcode::Close:
      if (result != 1) fail(Promise::AnswersInRange, "DSP close answered other than 1");
      // Frees the slot for a later makeDsp. Nothing may use the instance after a close has been
      // answered.
      slot->instance.reset();
      return;
    case DspOpcode::GetPinProperties:
      if (result != 0 && result != 1)
        fail(Promise::AnswersInRange, "a pin-properties request answered other than 0 or 1");
      return;
    case DspOpcode::GetProcessRecord: {
      // This opcode answers with an address carried in the integer result, so it is checked for
      // null before its fields are read.
      const auto* info = reinterpret_cast<const ProcessRecordInfo*>(result);
      if (info == nullptr || info->kind != 1 || info->recordSize != 16 || info->reserved != 0 ||
          info->record == nullptr) {
        fail(Promise::ProcessRecordNamesRoutine, "the process-record answer is not filled in");
      }
      if (info->record->routine != slot->instance->descriptor()->currentProcess) {
        fail(Promise::ProcessRecordNamesRoutine,
             "the process record the host learns names another routine than currentProcess");
      }
      return;
    }
    case DspOpcode::SetBlockSize:
      // The announced size decides whether the skew applies, so the input is bound again before
      // the answer is checked like the rest.
      bindVolts(*slot);
      [[fallthrough]];
    default:
      if (result != 0)
        fail(Promise::AnswersInRange, "a DSP request that has no answer answered other than 0");
      return;
  }
}

void FuzzHost::dispatchGui(std::uint8_t selector, std::int32_t opcode, std::int32_t index,
                           std::int32_t value, bool scratchPointer, float option) {
  GuiSlot* slot = guiSlot(selector);
  if (slot == nullptr) return;
  scratch_.fill(0x5A);
  void* const pointer = scratchPointer ? scratch_.data() : nullptr;
  const HostResult result = synced(*slot).dispatch(opcode, index, value, pointer, option);
  if (opcode == GuiOpcode::Close) {
    if (result != 1) fail(Promise::AnswersInRange, "GUI close answered other than 1");
    slot->instance.reset();
    return;
  }
  // Opcode10 may answer 0 or 1; the other GUI requests that get this far must answer 0.
  if (opcode == GuiOpcode::Opcode10 ? (result != 0 && result != 1) : result != 0) {
    fail(Promise::AnswersInRange, "a GUI request answered outside its range");
  }
}

// The event has no field for a pin, so the index travels as the value of its pointer word.
void FuzzHost::changePinState(std::uint8_t selector, std::int32_t dspIndex, std::int32_t state) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  deliver(*slot, HostEvent{clock(), HostEventType::PinState, state, 0,
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)), nullptr});
}

void FuzzHost::writeProperty(std::uint8_t selector, std::int32_t row, std::uint32_t bits,
                             bool announce) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr || row < 0 || row >= TablePin::Count) return;
  if (pinRows[row].dataType == PinDataType::AudioStream) {
    // For the stream row only the lowest bit counts: bits 3 unbinds the input and bits 2 binds it
    // again.
    slot->voltsUnbound = (bits & 1) != 0;
    bindVolts(*slot);
  } else {
    vxhost::writeBound(slot->variables[static_cast<std::size_t>(row)],
                       vxhost::PinValue{pinRows[row].dataType, bits});
  }
  const std::int32_t dspIndex = dspIndexOfRow(row);
  // The value is already written, so an instance that reads its pins on the event sees the new
  // one. DspToGuiIn has index -1 and is written without being announced.
  if (announce && dspIndex >= 0) {
    deliver(*slot,
            HostEvent{clock(), HostEventType::PinState, PinState::OneShot, 0,
                      reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)), nullptr});
  }
}

void FuzzHost::deliverRawEvent(std::uint8_t selector, const HostEvent& event) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  deliver(*slot, event);
}

void FuzzHost::deliver(DspSlot& slot, const HostEvent& event) {
  // A state change wakes an instance that asked to sleep.
  if (event.type == HostEventType::PinState) {
    // Comes before delivery, so the instance is awake when it handles the change. A drop setting
    // held back by setCallTiming takes effect here too.
    slot.instance->wake();
    slot.dropsCallsAsleep = slot.dropsCallsAsleepOnWaking;
  }
  // A call dropped here is gone for good and does not use up the delivery budget.
  if (event.type == HostEventType::DelayedCall && slot.dropsCallsAsleep &&
      slot.instance->sleeping()) {
    return;
  }
  synced(slot).deliver(event);
  // Bounds the work of one input: an instance that queues a new call from every call would
  // otherwise keep the delivery loops going.
  --deliveriesLeft_;
}

void FuzzHost::runRoutine(DspSlot& slot, std::int32_t offset, std::int32_t count) {
  if (slot.instance->descriptor()->currentProcess == nullptr)
    fail(Promise::RoutineNeverNull, "currentProcess is null");
  synced(slot).process(offset, count);
}

// The timing applies at once, but a new drop setting waits while the instance sleeps, so one sleep
// is governed by one rule from start to end. It is taken up at the next pin-state event.
void FuzzHost::setCallTiming(std::uint8_t selector, vxhost::CallTiming timing,
                             bool dropCallsAsleep) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  slot->instance->setCallTiming(timing);
  slot->dropsCallsAsleepOnWaking = dropCallsAsleep;
  if (!slot->instance->sleeping()) slot->dropsCallsAsleep = dropCallsAsleep;
}

DspSlot* FuzzHost::nextDue() noexcept {
  DspSlot* next = nullptr;
  for (DspSlot& slot : dsp_) {
    if (!slot.live() || slot.instance->queue().empty()) continue;
    // Strictly earlier wins, so events due at the same time go to the lower slot first and a
    // replay gives the same order.
    if (next == nullptr || slot.instance->queue().peek()->due < next->instance->queue().peek()->due)
      next = &slot;
  }
  return next;
}

void FuzzHost::deliverNext(DspSlot& slot) {
  // The blocks run up to the event's clock may have asked to sleep, and the calls gone with it.
  const vxhost::QueuedEvent* next = slot.instance->queue().peek();
  // The head of the queue may no longer be the event the caller saw, so its due time is checked
  // again.
  if (next == nullptr || next->due > clock_) return;
  const vxhost::QueuedEvent queued = slot.instance->queue().pop();
  deliver(slot, queued.event);
}

// Runs up to count samples through the live instances. With 100 samples and an event due 30 ahead,
// it runs 30, delivers the event, then runs the other 70. With honourSleep false, sleeping
// instances are run as well.
void FuzzHost::processBlock(std::int32_t count, std::int32_t offset, const SampleSource& samples,
                            bool honourSleep) {
  // The count is cut to the buffer and to the samples left for this input. The offset is then cut
  // so that both fit: a count of MaxBlock forces offset 0.
  count = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::clamp(count, 0, MaxBlock), samplesLeft_));
  offset = std::clamp(offset, 0, MaxBlock - count);
  samplesLeft_ -= count;
  samples.fill(block_.data(), count);
  // Buffer index offset holds the sample for the current clock: at clock 500 with offset 20, index
  // 0 stands for clock 480.
  bufferStartClock_ = clock_ - offset;
  for (DspSlot& slot : dsp_) {
    if (!slot.live()) continue;
    if (float* buffer = slot.instance->streamBuffer(slot.voltsIndex)) {
      std::copy_n(block_.begin(), count, buffer + offset);
    }
    // After the new start clock is set, since the binding carries it.
    bindVolts(slot);
  }

  auto runAll = [&](std::int32_t from, std::int32_t length) {
    for (DspSlot& slot : dsp_) {
      // Sleep is tested for each segment, so an instance woken by an event within the block runs
      // from that point on.
      if (slot.live() && !(honourSleep && slot.instance->sleeping()))
        runRoutine(slot, from, length);
    }
  };
  // Each routine is still called, with no samples; the clock stands still and no event is
  // delivered.
  if (count == 0) {
    runAll(offset, 0);
    return;
  }
  // Events are delivered at their due time within the block, which is split around them.
  std::int32_t position = offset;
  std::int32_t remaining = count;
  // Searched anew each time round, because a segment or a delivery can add or remove events in any
  // queue.
  for (DspSlot* next = nextDue(); next != nullptr; next = nextDue()) {
    const std::int64_t ahead = next->instance->queue().peek()->due - clock_;
    // An event due exactly at the block's end belongs to the next block. With 64 samples
    // remaining, one 63 ahead is delivered here and one 64 ahead is not.
    if (ahead >= remaining) break;
    const auto segment = static_cast<std::int32_t>(ahead);
    // An event already due needs no samples run first and is delivered straight away.
    if (segment > 0) {
      runAll(position, segment);
      position += segment;
      remaining -= segment;
      clock_ += ahead;
    }
    deliverNext(*next);
    // Out of budget: the rest of the block is left unrun and the clock stays at the event.
    if (exhausted()) return;
  }
  runAll(position, remaining);
  clock_ += remaining;
}

// Calls one routine with arguments that cover no real samples. A positive count gets a negative
// offset: 0 becomes -1 and 5 becomes -6. The form -1 - offset cannot overflow, even for the
// largest offset.
void FuzzHost::processEmptyBlock(std::uint8_t selector, std::int32_t offset, std::int32_t count) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  if (count > 0 && offset >= 0) offset = -1 - offset;
  runRoutine(*slot, offset, count);
}

// Moves time on without running any routine, still delivering what falls due. Zero means as far as
// the next queued event, or nothing if the queues are empty.
void FuzzHost::advanceClock(std::uint32_t samples) {
  if (samples == 0) {
    const DspSlot* next = nextDue();
    if (next == nullptr) return;
    samples = static_cast<std::uint32_t>(next->instance->queue().peek()->due - clock_);
  }
  std::int64_t remaining = samples;
  for (DspSlot* next = nextDue(); next != nullptr; next = nextDue()) {
    const std::int64_t ahead = next->instance->queue().peek()->due - clock_;
    // Unlike in processBlock, an event due exactly at the target is delivered. The jump for zero
    // samples depends on it: with an event 64 ahead, remaining is 64 too, and a stricter test
    // would skip it.
    if (ahead > remaining) break;
    clock_ += ahead;
    remaining -= ahead;
    // Moved before the delivery, so an instance that reads its input during the event finds a
    // buffer starting at the event's clock.
    moveBufferStart(clock_);
    deliverNext(*next);
    if (exhausted()) return;
  }
  clock_ += remaining;
  moveBufferStart(clock_);
}

void FuzzHost::moveBufferStart(std::int64_t clock) noexcept {
  bufferStartClock_ = clock;
  for (DspSlot& slot : dsp_) {
    if (slot.live()) bindVolts(slot);
  }
}

void FuzzHost::queryModuleProperties(std::int32_t moduleNumber, bool nullRecord) {
  if (nullRecord) {
    if (module().getModuleProperties()(moduleNumber, nullptr) != 0)
      fail(Promise::NullArgumentsHarmless, "module properties into no record");
    return;
  }
  ModuleProperties record;
  // A known pattern shows which bytes the module wrote: none for a module number it lacks, and not
  // word16 for number 0.
  std::memset(&record, 0xA5, sizeof record);
  const ModuleProperties before = record;
  const std::int32_t result = module().getModuleProperties()(moduleNumber, &record);
  if (moduleNumber != 0) {
    if (result != 0 || std::memcmp(&record, &before, sizeof record) != 0) {
      fail(Promise::ExportsAsDeclared,
           "module properties answered for a module the file does not hold");
    }
    return;
  }
  // The id must be the very same pointer as the name, not just equal text.
  if (result != 1 || record.moduleName == nullptr || record.moduleId != record.moduleName ||
      record.aboutText == nullptr || record.word16 != before.word16) {
    fail(Promise::ExportsAsDeclared, "module properties not filled in as the host expects");
  }
}

// The live instance only lends its entry addresses; the call itself passes null. With none live
// nothing is tested.
void FuzzHost::callEntriesWithNull(std::uint8_t selector, std::uint8_t which) {
  switch (which % 4) {
    case 0: {
      DspSlot* slot = dspSlot(selector);
      if (slot != nullptr &&
          slot->instance->descriptor()->dispatcherEntry(nullptr, DspOpcode::Open, 0, 0, nullptr,
                                                        0.0f) != 0) {
        fail(Promise::NullArgumentsHarmless, "the DSP dispatcher answered a null descriptor");
      }
      return;
    }
    case 1: {
      GuiSlot* slot = guiSlot(selector);
      if (slot != nullptr &&
          slot->instance->descriptor()->dispatcherEntry(nullptr, GuiOpcode::Initialise, 0, 0,
                                                        nullptr, 0.0f) != 0) {
        fail(Promise::NullArgumentsHarmless, "the GUI dispatcher answered a null descriptor");
      }
      return;
    }
    default: {
      // Any host call made here comes from an instance the host is not calling and fails.
      DspSlot* slot = dspSlot(selector);
      if (slot == nullptr) return;
      const DspDescriptor& descriptor = *slot->instance->descriptor();
      HostEvent event{clock(), HostEventType::DelayedCall, 0, 0, periodRoutineWord_, nullptr};
      // Remainder 2 passes a real object with no event; remainder 3 passes a complete event with
      // no object, so each null is tried alone.
      if (which % 4 == 2) {
        descriptor.eventEntry(descriptor.object, nullptr);
      } else {
        descriptor.eventEntry(nullptr, &event);
      }
      return;
    }
  }
}

void FuzzHost::configure(std::uint8_t selector, std::int32_t pinCountAnswer,
                         std::int32_t bufferStartSkew) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  slot->pinCountAnswer = pinCountAnswer;
  slot->instance->setPinCountAnswer(pinCountAnswer);
  slot->bufferStartSkew = bufferStartSkew;
  // Makes the new skew count from now on, not from the next block.
  bindVolts(*slot);
}

void FuzzHost::writeGuiPin(std::uint8_t selector, std::int32_t row, std::uint32_t value) {
  GuiSlot* slot = guiSlot(selector);
  if (slot == nullptr) return;
  // The value is stored first, as the instance may read the pin while handling PinChanged.
  slot->instance->setValueBits(row, value);
  synced(*slot).dispatch(GuiOpcode::PinChanged, row);
}

void FuzzHost::carryReports() {
  // The host carries each reported result to the GUI instance paired with the DSP instance.
  for (std::size_t i = 0; i < dsp_.size(); ++i) {
    // Slots pair by position: DSP slot 2 reports to GUI slot 2.
    DspSlot& slot = dsp_[i];
    if (!slot.live() || !slot.reportedValue) continue;
    const std::uint8_t value = *slot.reportedValue;
    // Cleared before the partner is looked at, so a report with no live partner is lost and does
    // not reach a GUI made later.
    slot.reportedValue.reset();
    GuiSlot& partner = gui_[i];
    if (!partner.live()) continue;
    partner.instance->setValueBits(TablePin::DspToGuiIn, value);
    synced(partner).dispatch(GuiOpcode::PinChanged, TablePin::DspToGuiIn);
  }
}

// currentProcess is left out of the fixed words, since the module may switch routines; it has to
// be non-null and match the process record instead.
void FuzzHost::checkDsp(DspSlot& slot) {
  const DspDescriptor& now = *slot.instance->descriptor();
  const DspDescriptor& was = slot.original;
  if (now.magic != was.magic || now.word4 != was.word4 || now.hostReserved != was.hostReserved ||
      now.object != was.object || now.reserved16 != 0 ||
      now.dispatcherEntry != was.dispatcherEntry || now.eventEntry != was.eventEntry ||
      std::any_of(std::begin(now.reserved32), std::end(now.reserved32),
                  [](std::int32_t word) { return word != 0; })) {
    fail(Promise::DescriptorWordsFixed, "a fixed word of the DSP descriptor changed");
  }
  const ProcessRoutine routine = now.currentProcess;
  if (routine == nullptr) fail(Promise::RoutineNeverNull, "currentProcess is null");
  // The record a host learns through opcode 13, not the instance's own field.
  const auto* info = reinterpret_cast<const ProcessRecordInfo*>(
      synced(slot).dispatch(DspOpcode::GetProcessRecord));
  if (info == nullptr || info->record == nullptr || routine != info->record->routine) {
    fail(Promise::ProcessRecordNamesRoutine,
         "currentProcess differs from the routine of the current ProcessRecord");
  }
  // Comes last because the request above is itself a call the audit has watched.
  audit_.settled(*slot.instance);
  requireAuditClean();
}

// Compares with the copy makeGui took, and needs no call into the instance.
void FuzzHost::checkGui(const GuiSlot& slot) const {
  const GuiDescriptor& now = *slot.instance->descriptor();
  const GuiDescriptor& was = slot.original;
  if (now.magic != was.magic || now.word4 != was.word4 ||
      now.dispatcherEntry != was.dispatcherEntry || now.hostReserved != was.hostReserved ||
      now.object != was.object ||
      std::any_of(std::begin(now.reserved20), std::end(now.reserved20),
                  [](std::int32_t word) { return word != 0; })) {
    fail(Promise::DescriptorWordsFixed, "a fixed word of the GUI descriptor changed");
  }
}

// Reports are carried first, so anything the GUI instances do in response is covered by the checks
// below.
void FuzzHost::checkInvariants() {
  carryReports();
  for (DspSlot& slot : dsp_) {
    if (slot.live()) checkDsp(slot);
  }
  for (const GuiSlot& slot : gui_) {
    if (slot.live()) checkGui(slot);
  }
}

// Closes whatever the input left open, so the close path is tested on every such instance.
// Resetting each slot means a second teardown finds nothing to close.
void FuzzHost::teardown() {
  for (DspSlot& slot : dsp_) {
    if (!slot.live()) continue;
    if (synced(slot).dispatch(DspOpcode::Close) != 1)
      fail(Promise::AnswersInRange, "DSP close answered other than 1");
    slot.instance.reset();
  }
  for (GuiSlot& slot : gui_) {
    if (!slot.live()) continue;
    if (synced(slot).dispatch(GuiOpcode::Close) != 1)
      fail(Promise::AnswersInRange, "GUI close answered other than 1");
    slot.instance.reset();
  }
}

}  // namespace vorlanx::fuzz
