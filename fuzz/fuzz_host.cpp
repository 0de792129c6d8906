#include "fuzz_host.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dsp/dsp_opcodes.h"
#include "dsp/pin_properties.h"
#include "dsp/process_record.h"
#include "dsp/sample_clock.h"
#include "entry/exports.h"
#include "entry/module_properties.h"
#include "gui/gui_opcodes.h"
#include "host/host_opcodes.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/sample_clock.h"

namespace vorlanx::fuzz {

using vxhost::Promise;

namespace {

FuzzHost* active = nullptr;

// The module, linked into the fuzzer, reached through its two exports as a host reaches it.
const vxhost::ModuleLibrary& module() {
  static const auto linked =
      vxhost::ModuleLibrary::linked({&::getModuleProperties, &::makeModule, "vorlanx (linked)"});
  return *linked;
}

// The framework refuses a pin array larger than this like a failed allocation.
constexpr std::int32_t MaxPins = 4096;

// The host's pin values before the GUI instance writes any, so that a write of 0 shows.
constexpr std::uint32_t UnwrittenGuiPin = 0xA5A5A5A5u;
constexpr char emptyText[] = "";

constexpr float specialSamples[] = {
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
    -0.0f, FLT_MAX, -FLT_MAX, 1.0e-39f};

// A DSP index that a table row's pin has when the instance has all its pins, or -1.
std::int32_t dspIndexOfRow(std::int32_t row) noexcept {
  if (row == TablePin::DspToGuiIn) return -1;
  return row < TablePin::DspToGuiIn ? row : row - 1;
}

std::uint32_t clockAhead(std::int32_t time, std::uint32_t clock) noexcept {
  return static_cast<std::uint32_t>(time) - clock;
}

}  // namespace

void SampleSource::fill(float* out, std::int32_t count) const noexcept {
  switch (kind) {
    case Ramp:
      for (std::int32_t i = 0; i < count; ++i) out[i] = first + second * static_cast<float>(i);
      return;
    case Alternate:
      for (std::int32_t i = 0; i < count; ++i) out[i] = i % 2 == 0 ? first : second;
      return;
    case Special:
      for (std::int32_t i = 0; i < count; ++i) {
        out[i] = specialSamples[static_cast<std::size_t>(i) % std::size(specialSamples)];
      }
      return;
    case Raw:
      for (std::int32_t i = 0; i < count; ++i) out[i] = raw[static_cast<std::size_t>(i) % raw.size()];
      return;
    default:
      std::fill(out, out + count, first);
      return;
  }
}

FuzzHost::FuzzHost() {
  if (active != nullptr) std::abort();
  active = this;
}

FuzzHost::~FuzzHost() { active = nullptr; }

void FuzzHost::fail(vxhost::Promise promise, const char* seen) const {
  const vxhost::PromiseEntry& broken = vxhost::promiseEntry(promise);
  std::fprintf(stderr, "vorlanx fuzz host: broke %s (%s): %s (action %d, clock %d)\n", broken.name,
               broken.text, seen, action_, clock());
  std::abort();
}

HostResult VORLANX_CALL FuzzHost::callback(void* descriptor, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value, void* pointer,
                                           float option) {
  FuzzHost& host = *active;
  DspSlot* dsp = nullptr;
  GuiSlot* gui = nullptr;
  for (DspSlot& slot : host.dsp_) {
    if (descriptor != nullptr && slot.descriptor == descriptor) dsp = &slot;
  }
  for (GuiSlot& slot : host.gui_) {
    if (descriptor != nullptr && slot.descriptor == descriptor) gui = &slot;
  }
  vxhost::BoundaryCall call = vxhost::BoundaryCall::numbered(
      vxhost::CallKind::HostCall, gui ? vxhost::Side::Gui : vxhost::Side::Dsp, descriptor,
      host.clock_, opcode, index, value, pointer, option);
  if (dsp != nullptr && opcode == DspHostOpcode::QueueEvent) {
    call.event = static_cast<const HostEvent*>(pointer);
  }
  host.began(call);
  if (dsp == nullptr && gui == nullptr) {
    host.fail(Promise::OwnDescriptorFirst, "a host call with a descriptor the host does not know");
  }
  call.result = dsp != nullptr ? host.serveDsp(*dsp, opcode, index, value, pointer)
                               : host.serveGui(*gui, opcode, index, value, pointer);
  host.ended(call);
  return call.result;
}

void FuzzHost::began(const vxhost::BoundaryCall& call) {
  audit_.callBegan(call);
  requireAuditClean();
}

void FuzzHost::ended(const vxhost::BoundaryCall& call) {
  audit_.callEnded(call);
  requireAuditClean();
}

void FuzzHost::failAudit() const {
  const std::vector<std::string> findings = audit_.findings();
  fail(audit_.firstBroken().value_or(Promise::HostCallsInsideModuleCalls),
       findings.empty() ? "" : findings.front().c_str());
}

HostResult FuzzHost::serveDsp(DspSlot& slot, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer) {
  const bool delivering = deliveringTo_ == &slot;
  if (delivering) ++delivery_.calls;
  switch (opcode) {
    case DspHostOpcode::SetPinState: {
      if (slot.inert())
        fail(Promise::InertInstanceQuiet, "an instance without all its pins reported a pin change");
      if (value != PinState::OneShot)
        fail(Promise::ReportsOneShotNow, "a pin change reported with a state other than 1");
      if (reinterpret_cast<std::intptr_t>(pointer) != clock()) {
        fail(Promise::ReportsOneShotNow,
             "a pin change reported at a clock other than the current one");
      }
      if (index == DspPinIndex::DspToGuiOut) {
        std::uint8_t out = 0;
        std::memcpy(&out, slot.variables[TablePin::DspToGuiOut], sizeof out);
        if (out > 1) fail(Promise::ResultIsBool, "a report leaves outValue outside {0, 1}");
        slot.reportedValue = out;
        if (delivering) ++delivery_.reportsOnOut;
      } else if (index < 0 || index >= slot.pinsSetUp) {
        fail(Promise::ReportsOneShotNow,
             "a pin change reported on a DSP index the instance has no pin for");
      }
      return 0;
    }
    case DspHostOpcode::SampleClock:
      if (delivering) ++delivery_.clockReads;
      return clock();
    case DspHostOpcode::PinBuffer:
      return reinterpret_cast<HostResult>(slot.buffer.data());
    case DspHostOpcode::BufferStartClock: {
      std::uint32_t start = bufferStartClock_;
      // A skewed answer puts the clock outside the block; the instance may only read within the
      // block size it was told, which this buffer holds.
      if (slot.announcedBlockSize <= static_cast<std::int32_t>(slot.buffer.size())) {
        start -= static_cast<std::uint32_t>(slot.bufferStartSkew);
      }
      return static_cast<std::int32_t>(start);
    }
    case DspHostOpcode::Sleep:
      if (slot.inert())
        fail(Promise::InertInstanceQuiet, "an instance without all its pins asked to sleep");
      slot.asleep = true;
      if (delivering) ++delivery_.sleeps;
      return 0;
    case DspHostOpcode::PinCount: {
      const std::int32_t count = slot.pinCountAnswer;
      // An open with a count of 0 or less keeps the pins of an earlier one.
      if (count > 0) {
        std::int32_t made = 0;
        if (count <= MaxPins) {
          made = std::min(count, slot.tablePins);
          if (slot.autoDuplicate) made = count;
        }
        slot.pinsSetUp = made;
      }
      return count;
    }
    case DspHostOpcode::QueueEvent: {
      if (pointer == nullptr) fail(Promise::SamplerHostCalls, "an event queued without a record");
      HostEvent event;
      std::memcpy(&event, pointer, sizeof event);
      if (event.type != HostEventType::DelayedCall || event.int1 != 0 || event.int2 != 0 ||
          event.next != nullptr) {
        fail(Promise::QueuesPlainDelayedCalls, "a queued event is not a plain delayed call");
      }
      if (slot.inert())
        fail(Promise::InertInstanceQuiet, "an instance without all its pins queued a call");
      const std::uint32_t ahead = clockAhead(event.time, clock_);
      if (ahead == 0 || ahead > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        fail(Promise::QueuesPlainDelayedCalls, "a call queued at or before the current clock");
      }
      queueDelayedCall(slot, event, ahead);
      slot.latestCall = PeriodCall{event.time, event.pointer};
      periodRoutineWord_ = event.pointer;
      if (delivering) {
        ++delivery_.queued;
        delivery_.queuedTime = event.time;
      }
      return 0;
    }
    case DspHostOpcode::ProcessChanged: {
      const ProcessRoutine routine = slot.descriptor->currentProcess;
      if (routine == nullptr)
        fail(Promise::RoutineNeverNull, "the host was told of a new routine, and the word is null");
      return 0;
    }
    default:
      fail(Promise::SamplerHostCalls, "a DSP host call with an opcode the module has no use for");
  }
}

HostResult FuzzHost::serveGui(GuiSlot& slot, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer) {
  const bool known = index >= 0 && index < TablePin::Count;
  switch (opcode) {
    case GuiHostOpcode::SetText:
      if (pointer == nullptr)
        fail(Promise::SamplerHostCalls, "a text handed to the host as a null pointer");
      return 0;
    case GuiHostOpcode::GetText:
      return reinterpret_cast<HostResult>(emptyText);
    case GuiHostOpcode::GetValue: {
      if (pointer == nullptr) fail(Promise::SamplerHostCalls, "a GUI pin read without a cell");
      const std::uint32_t bits = known ? slot.pins[static_cast<std::size_t>(index)] : 0;
      std::memcpy(pointer, &bits, sizeof bits);
      return 0;
    }
    case GuiHostOpcode::SetValue:
      if (index == TablePin::Bool && value != 0 && value != 1) {
        fail(Promise::ResultIsBool, "the GUI instance wrote Bool with a value other than 0 or 1");
      }
      if (known) slot.pins[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(value);
      return 0;
    case GuiHostOpcode::GetWideText:
      if (pointer != nullptr && value >= 1) static_cast<char16_t*>(pointer)[0] = u'\0';
      return 1;
    default:
      fail(Promise::SamplerHostCalls, "a GUI host call with an opcode the module has no use for");
  }
}

DspSlot* FuzzHost::dspSlot(std::uint8_t selector) noexcept {
  std::array<DspSlot*, MaxInstances> live{};
  std::size_t count = 0;
  for (DspSlot& slot : dsp_) {
    if (slot.live()) live[count++] = &slot;
  }
  return count == 0 ? nullptr : live[selector % count];
}

GuiSlot* FuzzHost::guiSlot(std::uint8_t selector) noexcept {
  std::array<GuiSlot*, MaxInstances> live{};
  std::size_t count = 0;
  for (GuiSlot& slot : gui_) {
    if (slot.live()) live[count++] = &slot;
  }
  return count == 0 ? nullptr : live[selector % count];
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

std::optional<std::int32_t> FuzzHost::latestCallTime(std::uint8_t selector) const noexcept {
  std::array<const DspSlot*, MaxInstances> live{};
  std::size_t count = 0;
  for (const DspSlot& slot : dsp_) {
    if (slot.live()) live[count++] = &slot;
  }
  if (count == 0) return std::nullopt;
  const DspSlot& slot = *live[selector % count];
  if (!slot.latestCall) return std::nullopt;
  return slot.latestCall->time;
}

template <class Slot>
HostResult FuzzHost::callDispatcher(Slot& slot, std::int32_t opcode, std::int32_t index,
                                    std::int32_t value, void* pointer, float option) {
  auto* descriptor = slot.descriptor;
  constexpr vxhost::Side side =
      std::is_same_v<Slot, DspSlot> ? vxhost::Side::Dsp : vxhost::Side::Gui;
  vxhost::BoundaryCall call = vxhost::BoundaryCall::numbered(
      vxhost::CallKind::Dispatch, side, descriptor, clock_, opcode, index, value, pointer, option);
  // An instance without a host callback cannot tell the host of a new routine; the audit watches
  // the instances that can.
  if (slot.hasCallback) began(call);
  call.result = descriptor->dispatcherEntry(descriptor, opcode, index, value, pointer, option);
  if (slot.hasCallback) ended(call);
  return call.result;
}

void FuzzHost::adoptDsp(DspSlot& slot, DspDescriptor* descriptor, bool withCallback) {
  if (descriptor->magic != DspDescriptor::Magic || descriptor->object == nullptr ||
      descriptor->dispatcherEntry == nullptr || descriptor->eventEntry == nullptr ||
      descriptor->currentProcess == nullptr || descriptor->hostReserved != &slot) {
    fail(Promise::DescriptorWordsFixed, "a new DSP descriptor is not filled in");
  }
  slot = DspSlot{};
  slot.descriptor = descriptor;
  slot.id = nextId_++;
  slot.hasCallback = withCallback;
  slot.original = *descriptor;
  slot.buffer.assign(static_cast<std::size_t>(MaxBlock) + 1, 0.0f);

  // A host reads the whole pin table before anything else, binds the input and writes every
  // property's default.
  vxhost::PinLayout layout;
  try {
    layout = vxhost::PinLayout::read(
        [&](std::int32_t row, PinProperties& record) {
          return callDispatcher(slot, DspOpcode::GetPinProperties, row, 0, &record, 0.0f) == 1;
        },
        TablePin::Count);
  } catch (const vxhost::HostError&) {
    fail(Promise::SamplerPinTable, "the pin table describes a row after its last");
  }
  if (layout.rowCount() != TablePin::Count)
    fail(Promise::SamplerPinTable, "a row of the pin table is missing");
  for (const vxhost::PinInfo& pin : layout.pins()) {
    if (pin.variable == nullptr)
      fail(Promise::SamplerPinTable, "a row of the pin table is missing");
    slot.variables[static_cast<std::size_t>(pin.row)] = pin.variable;
    if ((pin.isProperty() && pin.hasDefault) ||
        (pin.direction == PinDirection::In && pin.dataType == PinDataType::Bool)) {
      vxhost::writeBound(pin.variable, vxhost::defaultValue(pin));
    }
  }
  const vxhost::PinInfo& last = layout.pins().back();
  slot.tablePins = layout.dspPinCount();
  slot.autoDuplicate = (last.flags & PinFlag::AutoDuplicate) != 0 && last.onDspSide();
  bindVolts(slot);
}

void FuzzHost::adoptGui(GuiSlot& slot, GuiDescriptor* descriptor, bool withCallback) {
  if (descriptor->magic != GuiDescriptor::Magic || descriptor->object == nullptr ||
      descriptor->dispatcherEntry == nullptr || descriptor->hostReserved != &slot) {
    fail(Promise::DescriptorWordsFixed, "a new GUI descriptor is not filled in");
  }
  slot = GuiSlot{};
  slot.descriptor = descriptor;
  slot.hasCallback = withCallback;
  slot.original = *descriptor;
  slot.pins.fill(UnwrittenGuiPin);
}

void FuzzHost::bindVolts(DspSlot& slot) noexcept {
  float* const buffer = slot.voltsUnbound ? nullptr : slot.buffer.data();
  std::memcpy(slot.variables[TablePin::Volts], &buffer, sizeof buffer);
}

void FuzzHost::forgetDsp(DspSlot& slot) {
  const int id = slot.id;
  std::erase_if(queue_, [id](const Queued& queued) { return queued.instance == id; });
  slot = DspSlot{};
}

void FuzzHost::createDsp(bool withCallback, float sampleRate, std::int32_t blockSize,
                         std::int32_t pinCount, bool open) {
  DspSlot* slot = freeDspSlot();
  if (slot == nullptr) return;
  auto* descriptor = static_cast<DspDescriptor*>(
      module().makeModule()(0, 1, withCallback ? &FuzzHost::callback : nullptr, slot));
  if (descriptor == nullptr) fail(Promise::ExportsAsDeclared, "makeModule refused a DSP instance");
  adoptDsp(*slot, descriptor, withCallback);
  slot->pinCountAnswer = pinCount;
  callDispatcher(*slot, DspOpcode::SetSampleRate, 0, 0, nullptr, sampleRate);
  slot->announcedBlockSize = blockSize;
  callDispatcher(*slot, DspOpcode::SetBlockSize, 0, blockSize, nullptr, 0.0f);
  if (open) {
    slot->streaming = false;
    callDispatcher(*slot, DspOpcode::Open, 0, 0, nullptr, 0.0f);
  }
}

void FuzzHost::createGui(bool withCallback, std::int32_t initialiseIndex) {
  GuiSlot* slot = freeGuiSlot();
  if (slot == nullptr) return;
  auto* descriptor = static_cast<GuiDescriptor*>(
      module().makeModule()(0, 2, withCallback ? &FuzzHost::callback : nullptr, slot));
  if (descriptor == nullptr) fail(Promise::ExportsAsDeclared, "makeModule refused a GUI instance");
  adoptGui(*slot, descriptor, withCallback);
  if (callDispatcher(*slot, GuiOpcode::Initialise, initialiseIndex, 0, nullptr, 0.0f) != 0) {
    fail(Promise::AnswersInRange, "GUI initialise answered other than 0");
  }
  if (withCallback && initialiseIndex != 1 &&
      (slot->pins[TablePin::Bool] != 0 || slot->pins[TablePin::DspToGuiIn] != 0)) {
    fail(Promise::GuiMirrorsLink,
         "a GUI instance initialised afresh left Bool or its link input set");
  }
}

void FuzzHost::makeModuleRaw(std::int32_t moduleNumber, std::int32_t kind, bool withCallback) {
  const HostCallback callback = withCallback ? &FuzzHost::callback : nullptr;
  if (moduleNumber != 0 || (kind != 1 && kind != 2)) {
    if (module().makeModule()(moduleNumber, kind, callback, nullptr) != nullptr) {
      fail(Promise::ExportsAsDeclared,
           "makeModule made an instance for a module number or kind it does not have");
    }
    return;
  }
  if (kind == 1) {
    DspSlot* slot = freeDspSlot();
    if (slot == nullptr) return;
    auto* descriptor = static_cast<DspDescriptor*>(module().makeModule()(0, 1, callback, slot));
    if (descriptor == nullptr)
      fail(Promise::ExportsAsDeclared, "makeModule refused a DSP instance");
    adoptDsp(*slot, descriptor, withCallback);
    return;
  }
  GuiSlot* slot = freeGuiSlot();
  if (slot == nullptr) return;
  auto* descriptor = static_cast<GuiDescriptor*>(module().makeModule()(0, 2, callback, slot));
  if (descriptor == nullptr) fail(Promise::ExportsAsDeclared, "makeModule refused a GUI instance");
  adoptGui(*slot, descriptor, withCallback);
}

void FuzzHost::dispatchDsp(std::uint8_t selector, std::int32_t opcode, std::int32_t index,
                           std::int32_t value, bool scratchPointer, float option) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  scratch_.fill(0x5A);
  void* const pointer = scratchPointer ? scratch_.data() : nullptr;
  if (opcode == DspOpcode::Open) slot->streaming = false;
  if (opcode == DspOpcode::SetBlockSize) slot->announcedBlockSize = value;
  const HostResult result = callDispatcher(*slot, opcode, index, value, pointer, option);
  switch (opcode) {
    case DspOpcode::Close:
      if (result != 1) fail(Promise::AnswersInRange, "DSP close answered other than 1");
      forgetDsp(*slot);
      return;
    case DspOpcode::GetPinProperties:
      if (result != 0 && result != 1)
        fail(Promise::AnswersInRange, "a pin-properties request answered other than 0 or 1");
      return;
    case DspOpcode::GetProcessRecord: {
      const auto* info = reinterpret_cast<const ProcessRecordInfo*>(result);
      if (info == nullptr || info->kind != 1 || info->recordSize != 16 || info->reserved != 0 ||
          info->record == nullptr) {
        fail(Promise::ProcessRecordNamesRoutine, "the process-record answer is not filled in");
      }
      if (info->record->routine != slot->descriptor->currentProcess) {
        fail(Promise::ProcessRecordNamesRoutine,
             "the process record the host learns names another routine than currentProcess");
      }
      return;
    }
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
  const HostResult result = callDispatcher(*slot, opcode, index, value, pointer, option);
  if (opcode == GuiOpcode::Close) {
    if (result != 1) fail(Promise::AnswersInRange, "GUI close answered other than 1");
    *slot = GuiSlot{};
    return;
  }
  if (opcode == GuiOpcode::Opcode10 ? (result != 0 && result != 1) : result != 0) {
    fail(Promise::AnswersInRange, "a GUI request answered outside its range");
  }
}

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
    slot->voltsUnbound = (bits & 1) != 0;
    bindVolts(*slot);
  } else {
    vxhost::writeBound(slot->variables[static_cast<std::size_t>(row)],
                       vxhost::PinValue{pinRows[row].dataType, bits});
  }
  const std::int32_t dspIndex = dspIndexOfRow(row);
  if (announce && dspIndex >= 0) {
    deliver(*slot, HostEvent{clock(), HostEventType::PinState, PinState::OneShot, 0,
                             reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)),
                             nullptr});
  }
}

void FuzzHost::deliverRawEvent(std::uint8_t selector, const HostEvent& event) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  deliver(*slot, event);
}

void FuzzHost::deliver(DspSlot& slot, HostEvent event) {
  const bool periodCall = event.type == HostEventType::DelayedCall;
  // One chain of period calls, keyed on the clock of delivery and never on the event's time word:
  // the chain's pending call acts once the clock reaches its due time; up to a block before it,
  // it is put off by one block; any other delivery, and a second one at the clock the chain last
  // acted at, only reads the clock.
  const std::int32_t now = clock();
  const bool chainCall = periodCall && !slot.inert() && periodRoutineWord_ != nullptr &&
                         event.pointer == periodRoutineWord_ && slot.chain.pending &&
                         now != slot.chain.actedAt;
  const std::int32_t early = clockDistance(now, slot.chain.due);
  const std::int32_t block = std::max(slot.announcedBlockSize, 1);
  const bool mayAct = chainCall && early <= 0;
  // Up to a block early, of the size the blocks had when the call was queued or have now.
  const bool mayPutOff = chainCall && early > 0 && early <= std::max(block, slot.chain.block);
  const auto position = reinterpret_cast<std::intptr_t>(event.pointer);
  if (event.type == HostEventType::PinState) {
    slot.asleep = false;
    if (!slot.inert() && position == DspPinIndex::Volts) {
      slot.streaming = event.int1 == PinState::Streaming;
    }
  }

  delivery_ = Delivery{};
  deliveringTo_ = &slot;
  vxhost::BoundaryCall call;
  call.kind = vxhost::CallKind::Event;
  call.descriptor = slot.descriptor;
  call.clock = clock_;
  call.event = &event;
  if (slot.hasCallback) began(call);
  slot.descriptor->eventEntry(slot.descriptor->object, &event);
  if (slot.hasCallback) ended(call);
  deliveringTo_ = nullptr;
  --deliveriesLeft_;

  if (periodCall) {
    const bool ran = delivery_.calls > delivery_.clockReads;
    if (mayPutOff) {
      const std::int32_t putOffTo = early <= block ? clockAdd(now, block) : slot.chain.due;
      if (delivery_.reportsOnOut != 0 || delivery_.queued != 1 || delivery_.queuedTime != putOffTo) {
        fail(Promise::OnePeriodChain,
             "the chain's call delivered early was not put off to its place");
      }
      slot.chain.actedAt = now;
      return;
    }
    if (ran && !mayAct)
      fail(Promise::OnePeriodChain, "a period call acted that is not the chain's: a second chain");
    if (!ran && mayAct)
      fail(Promise::OnePeriodChain, "the chain's period call did nothing: the chain broke");
    if (!ran) return;
    if (delivery_.reportsOnOut != 1)
      fail(Promise::PeriodStepCompletes, "a period step did not report exactly once");
    if (delivery_.queued > 1)
      fail(Promise::PeriodStepCompletes, "a period step queued more than one call");
    if (delivery_.queued == 0 && delivery_.sleeps == 0) {
      fail(Promise::PeriodStepCompletes,
           "a period step neither queued its next call nor asked to sleep");
    }
    slot.chain = PeriodChain{delivery_.queued == 1, delivery_.queuedTime, now, block};
  } else if (event.type == HostEventType::PinState) {
    if ((slot.inert() || position < 0 || position >= slot.pinsSetUp) && delivery_.calls > 0) {
      fail(Promise::UnusedDeliveriesQuiet,
           "a state change the instance cannot act on made host calls");
    }
    // A restart from idle, or a faster rate, queues the chain's next call.
    if (delivery_.queued > 1)
      fail(Promise::UnusedDeliveriesQuiet, "a state change queued more than one call");
    if (delivery_.queued == 1) {
      slot.chain = PeriodChain{true, delivery_.queuedTime, now, std::max(slot.announcedBlockSize, 1)};
    }
  } else if (delivery_.calls > 0) {
    fail(Promise::UnusedDeliveriesQuiet,
         "an event of a type the module does not act on made host calls");
  }
}

void FuzzHost::runRoutine(DspSlot& slot, std::int32_t offset, std::int32_t count) {
  const ProcessRoutine routine = slot.descriptor->currentProcess;
  if (routine == nullptr) fail(Promise::RoutineNeverNull, "currentProcess is null");
  vxhost::BoundaryCall call;
  call.kind = vxhost::CallKind::Process;
  call.descriptor = slot.descriptor;
  call.clock = clock_;
  call.routine = reinterpret_cast<const void*>(routine);
  call.offset = offset;
  call.count = count;
  if (slot.hasCallback) began(call);
  routine(slot.descriptor->object, offset, count);
  if (slot.hasCallback) ended(call);
}

void FuzzHost::queueDelayedCall(const DspSlot& slot, HostEvent event, std::uint32_t ahead) {
  // On a grid of blocks of the announced size from clock 0, as the timings are defined on one.
  const std::int32_t block = std::max(slot.announcedBlockSize, 1);
  const std::int64_t now = clock_;
  const vxhost::CallDelivery delivery = vxhost::timedDelivery(
      slot.callTiming, now + ahead, event.time, now, now - now % block, block);
  event.time = delivery.timeWord;
  const std::int32_t due = vxhost::clockWord(delivery.due);
  for (int copy = 0; copy < delivery.copies; ++copy) queue_.push_back({event, due, slot.id, sequence_++});
}

void FuzzHost::setCallTiming(std::uint8_t selector, vxhost::CallTiming timing) {
  DspSlot* slot = dspSlot(selector);
  if (slot != nullptr) slot->callTiming = timing;
}

std::optional<std::size_t> FuzzHost::nextDue() const noexcept {
  std::optional<std::size_t> next;
  std::uint32_t nearest = 0;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const std::uint32_t ahead = clockAhead(queue_[i].due, clock_);
    // Ties go to the event queued first: the queue keeps its order.
    if (!next || ahead < nearest) {
      next = i;
      nearest = ahead;
    }
  }
  return next;
}

void FuzzHost::deliverQueued(std::size_t position) {
  const Queued queued = queue_[position];
  queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(position));
  for (DspSlot& slot : dsp_) {
    if (slot.live() && slot.id == queued.instance) {
      deliver(slot, queued.event);
      return;
    }
  }
}

void FuzzHost::processBlock(std::int32_t count, std::int32_t offset, const SampleSource& samples,
                            bool honourSleep) {
  count = static_cast<std::int32_t>(std::min<std::int64_t>(std::clamp(count, 0, MaxBlock),
                                                           samplesLeft_));
  offset = std::clamp(offset, 0, MaxBlock - count);
  samplesLeft_ -= count;
  samples.fill(block_.data(), count);
  for (DspSlot& slot : dsp_) {
    if (!slot.live()) continue;
    std::copy_n(block_.begin(), count, slot.buffer.begin() + offset);
    bindVolts(slot);
  }
  bufferStartClock_ = clock_ - static_cast<std::uint32_t>(offset);

  auto runAll = [&](std::int32_t from, std::int32_t length) {
    for (DspSlot& slot : dsp_) {
      if (slot.live() && !(honourSleep && slot.asleep)) runRoutine(slot, from, length);
    }
  };
  if (count == 0) {
    runAll(offset, 0);
    return;
  }
  // Events are delivered at their due time within the block, which is split around them.
  std::int32_t position = offset;
  std::int32_t remaining = count;
  for (auto next = nextDue(); next; next = nextDue()) {
    const std::uint32_t ahead = clockAhead(queue_[*next].due, clock_);
    if (ahead >= static_cast<std::uint32_t>(remaining)) break;
    const auto segment = static_cast<std::int32_t>(ahead);
    if (segment > 0) {
      runAll(position, segment);
      position += segment;
      remaining -= segment;
      clock_ += ahead;
    }
    deliverQueued(*next);
    if (exhausted()) return;
  }
  runAll(position, remaining);
  clock_ += static_cast<std::uint32_t>(remaining);
}

void FuzzHost::processEmptyBlock(std::uint8_t selector, std::int32_t offset, std::int32_t count) {
  DspSlot* slot = dspSlot(selector);
  if (slot == nullptr) return;
  if (count > 0 && offset >= 0) offset = -1 - offset;
  runRoutine(*slot, offset, count);
}

void FuzzHost::advanceClock(std::uint32_t samples) {
  if (samples == 0) {
    const auto next = nextDue();
    if (!next) return;
    samples = clockAhead(queue_[*next].due, clock_);
  }
  std::uint32_t remaining = samples;
  for (auto next = nextDue(); next; next = nextDue()) {
    const std::uint32_t ahead = clockAhead(queue_[*next].due, clock_);
    if (ahead > remaining) break;
    clock_ += ahead;
    remaining -= ahead;
    bufferStartClock_ = clock_;
    deliverQueued(*next);
    if (exhausted()) return;
  }
  clock_ += remaining;
  bufferStartClock_ = clock_;
}

void FuzzHost::queryModuleProperties(std::int32_t moduleNumber, bool nullRecord) {
  if (nullRecord) {
    if (module().getModuleProperties()(moduleNumber, nullptr) != 0)
      fail(Promise::NullArgumentsHarmless, "module properties into no record");
    return;
  }
  ModuleProperties record;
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
  if (result != 1 || record.moduleName == nullptr || record.moduleId != record.moduleName ||
      record.aboutText == nullptr || record.word16 != before.word16) {
    fail(Promise::ExportsAsDeclared, "module properties not filled in as the host expects");
  }
}

void FuzzHost::callEntriesWithNull(std::uint8_t selector, std::uint8_t which) {
  switch (which % 4) {
    case 0: {
      DspSlot* slot = dspSlot(selector);
      if (slot != nullptr && slot->descriptor->dispatcherEntry(nullptr, DspOpcode::Open, 0, 0, nullptr,
                                                               0.0f) != 0) {
        fail(Promise::NullArgumentsHarmless, "the DSP dispatcher answered a null descriptor");
      }
      return;
    }
    case 1: {
      GuiSlot* slot = guiSlot(selector);
      if (slot != nullptr && slot->descriptor->dispatcherEntry(nullptr, GuiOpcode::Initialise, 0, 0,
                                                               nullptr, 0.0f) != 0) {
        fail(Promise::NullArgumentsHarmless, "the GUI dispatcher answered a null descriptor");
      }
      return;
    }
    default: {
      // Any host call made here comes from an instance the host is not calling and fails.
      DspSlot* slot = dspSlot(selector);
      if (slot == nullptr) return;
      HostEvent event{clock(), HostEventType::DelayedCall, 0, 0, periodRoutineWord_, nullptr};
      if (which % 4 == 2) {
        slot->descriptor->eventEntry(slot->descriptor->object, nullptr);
      } else {
        slot->descriptor->eventEntry(nullptr, &event);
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
  slot->bufferStartSkew = bufferStartSkew;
}

void FuzzHost::writeGuiPin(std::uint8_t selector, std::int32_t row, std::uint32_t value) {
  GuiSlot* slot = guiSlot(selector);
  if (slot == nullptr) return;
  if (row >= 0 && row < TablePin::Count) slot->pins[static_cast<std::size_t>(row)] = value;
  callDispatcher(*slot, GuiOpcode::PinChanged, row, 0, nullptr, 0.0f);
  if (slot->hasCallback && row == TablePin::DspToGuiIn &&
      slot->pins[TablePin::Bool] != (value != 0 ? 1u : 0u)) {
    fail(Promise::GuiMirrorsLink, "the GUI instance did not mirror its link input onto Bool");
  }
}

void FuzzHost::carryReports() {
  // The host carries each reported result to the GUI instance paired with the DSP instance.
  for (std::size_t i = 0; i < dsp_.size(); ++i) {
    DspSlot& slot = dsp_[i];
    if (!slot.live() || !slot.reportedValue) continue;
    const std::uint8_t value = *slot.reportedValue;
    slot.reportedValue.reset();
    GuiSlot& partner = gui_[i];
    if (!partner.live()) continue;
    partner.pins[TablePin::DspToGuiIn] = value;
    callDispatcher(partner, GuiOpcode::PinChanged, TablePin::DspToGuiIn, 0, nullptr, 0.0f);
    if (partner.hasCallback && partner.pins[TablePin::Bool] != value) {
      fail(Promise::ResultIsBool,
           "the GUI side's Bool differs from the result the DSP side reported");
    }
  }
}

void FuzzHost::checkDsp(DspSlot& slot) {
  const DspDescriptor& now = *slot.descriptor;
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
      callDispatcher(slot, DspOpcode::GetProcessRecord, 0, 0, nullptr, 0.0f));
  if (info == nullptr || info->record == nullptr || routine != info->record->routine) {
    fail(Promise::ProcessRecordNamesRoutine,
         "currentProcess differs from the routine of the current ProcessRecord");
  }
  if (slot.streaming) {
    const bool pending =
        slot.chain.pending && std::any_of(queue_.begin(), queue_.end(), [&](const Queued& queued) {
          return queued.instance == slot.id && queued.event.pointer == periodRoutineWord_;
        });
    if (!pending)
      fail(Promise::OnePeriodChain,
           "the input streams and no period call is pending: the chain broke");
  }
}

void FuzzHost::checkGui(const GuiSlot& slot) const {
  const GuiDescriptor& now = *slot.descriptor;
  const GuiDescriptor& was = slot.original;
  if (now.magic != was.magic || now.word4 != was.word4 ||
      now.dispatcherEntry != was.dispatcherEntry || now.hostReserved != was.hostReserved ||
      now.object != was.object ||
      std::any_of(std::begin(now.reserved20), std::end(now.reserved20),
                  [](std::int32_t word) { return word != 0; })) {
    fail(Promise::DescriptorWordsFixed, "a fixed word of the GUI descriptor changed");
  }
}

void FuzzHost::checkInvariants() {
  carryReports();
  for (DspSlot& slot : dsp_) {
    if (slot.live()) checkDsp(slot);
  }
  for (const GuiSlot& slot : gui_) {
    if (slot.live()) checkGui(slot);
  }
}

void FuzzHost::teardown() {
  for (DspSlot& slot : dsp_) {
    if (!slot.live()) continue;
    if (callDispatcher(slot, DspOpcode::Close, 0, 0, nullptr, 0.0f) != 1)
      fail(Promise::AnswersInRange, "DSP close answered other than 1");
    forgetDsp(slot);
  }
  for (GuiSlot& slot : gui_) {
    if (!slot.live()) continue;
    if (callDispatcher(slot, GuiOpcode::Close, 0, 0, nullptr, 0.0f) != 1)
      fail(Promise::AnswersInRange, "GUI close answered other than 1");
    slot = GuiSlot{};
  }
  queue_.clear();
}

}  // namespace vorlanx::fuzz
