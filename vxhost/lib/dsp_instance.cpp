#include "vxhost/lib/dsp_instance.h"

#include <algorithm>
#include <cstring>

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/entry_points.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/sample_clock.h"

namespace vxhost {

using vorlanx::DspHostOpcode;
using vorlanx::DspOpcode;
using vorlanx::HostResult;

DspInstance::DspInstance(std::shared_ptr<const ModuleLibrary> module, std::int32_t moduleNumber)
    : module_(std::move(module)) {
  make(moduleNumber, callback_registry::callback(), nullptr);
  callback_registry::add(descriptor_, this);
}

DspInstance::DspInstance(std::shared_ptr<const ModuleLibrary> module, QuietChannel& channel,
                         std::int32_t moduleNumber)
    : module_(std::move(module)), quiet_(&channel) {
  make(moduleNumber, QuietChannel::callback(), &channel);
}

void DspInstance::make(std::int32_t moduleNumber, vorlanx::HostCallback callback,
                       void* hostReserved) {
  void* made = module_->makeModule()(moduleNumber, vorlanx::InstanceKind::Dsp, callback, hostReserved);
  if (made == nullptr) {
    throw HostError(module_->path() + ": makeModule(" + std::to_string(moduleNumber) +
                    ", DSP) made no instance");
  }
  descriptor_ = static_cast<vorlanx::DspDescriptor*>(made);
  if (descriptor_->magic != vorlanx::DspDescriptor::Magic) {
    // Not a DSP instance of this ABI: it cannot be closed safely either, so it is left alone.
    descriptor_ = nullptr;
    throw HostError(module_->path() + ": makeModule(" + std::to_string(moduleNumber) +
                    ", DSP) did not return a DSP descriptor");
  }
}

DspInstance::DspInstance(vorlanx::DspDescriptor* descriptor, Ownership owner) : owner_(owner) {
  if (descriptor == nullptr || descriptor->magic != vorlanx::DspDescriptor::Magic) {
    throw HostError("an adopted DSP instance needs a DSP descriptor");
  }
  descriptor_ = descriptor;
  callback_registry::add(descriptor_, this);
}

DspInstance::~DspInstance() {
  if (descriptor_ == nullptr) return;
  if (owner_ == Ownership::Caller) {
    if (quiet_ == nullptr) callback_registry::remove(descriptor_, this);
    return;
  }
  try {
    close();
  } catch (...) {
    // A destructor reports nothing; the descriptor is gone either way.
  }
}

vorlanx::DspDescriptor* DspInstance::requireOpen(const char* what) const {
  if (descriptor_ == nullptr) throw HostError(std::string(what) + " on a closed DSP instance");
  return descriptor_;
}

HostResult DspInstance::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                 void* pointer, float option) {
  vorlanx::DspDescriptor* descriptor = requireOpen("dispatch");
  if (descriptor->dispatcherEntry == nullptr) return 0;
  BoundaryCall call = BoundaryCall::numbered(CallKind::Dispatch, Side::Dsp, descriptor, clock_, opcode, index,
                                               value, pointer, option);
  if (observer_ != nullptr) observer_->callBegan(call);
  call.result = descriptor->dispatcherEntry(descriptor, opcode, index, value, pointer, option);
  if (opcode == DspOpcode::Close) {
    // The instance deleted itself: its descriptor no longer exists.
    if (quiet_ == nullptr) callback_registry::remove(descriptor, this);
    descriptor_ = nullptr;
  }
  if (observer_ != nullptr) observer_->callEnded(call);
  return call.result;
}

void DspInstance::deliver(const vorlanx::HostEvent& event) {
  vorlanx::DspDescriptor* descriptor = requireOpen("deliver");
  if (descriptor->eventEntry == nullptr) return;
  vorlanx::HostEvent copy = event;
  BoundaryCall call;
  call.kind = CallKind::Event;
  call.side = Side::Dsp;
  call.descriptor = descriptor;
  call.clock = clock_;
  call.event = &copy;
  if (observer_ != nullptr) observer_->callBegan(call);
  descriptor->eventEntry(descriptor->object, &copy);
  if (observer_ != nullptr) observer_->callEnded(call);
}

void DspInstance::process(std::int32_t offset, std::int32_t count) {
  vorlanx::DspDescriptor* descriptor = requireOpen("process");
  const vorlanx::ProcessRoutine routine = descriptor->currentProcess;
  if (routine == nullptr) return;
  if (observer_ == nullptr) {
    routine(descriptor->object, offset, count);
    return;
  }
  BoundaryCall call;
  call.kind = CallKind::Process;
  call.side = Side::Dsp;
  call.descriptor = descriptor;
  call.clock = clock_;
  call.routine = reinterpret_cast<const void*>(routine);
  call.offset = offset;
  call.count = count;
  observer_->callBegan(call);
  routine(descriptor->object, offset, count);
  observer_->callEnded(call);
}

bool DspInstance::getPinProperties(std::int32_t row, vorlanx::PinProperties& record) {
  return dispatch(DspOpcode::GetPinProperties, row, 0, &record, 0.0f) != 0;
}

const PinLayout& DspInstance::readPinLayout() {
  try {
    layout_ = PinLayout::read([this](std::int32_t row, vorlanx::PinProperties& record) {
      return getPinProperties(row, record);
    });
  } catch (const HostError& e) {
    if (module_ == nullptr) throw;
    throw HostError(module_->path() + ": " + e.what());
  }
  pinCount_ = layout_.dspPinCount();
  if (quiet_ != nullptr) quiet_->pinCount = pinCount_;
  return layout_;
}

void DspInstance::setSampleRate(float rate) { dispatch(DspOpcode::SetSampleRate, 0, 0, nullptr, rate); }

void DspInstance::setBlockSize(std::int32_t size) { dispatch(DspOpcode::SetBlockSize, 0, size); }

void DspInstance::open() { dispatch(DspOpcode::Open); }

void DspInstance::close() {
  if (descriptor_ == nullptr) return;
  dispatch(DspOpcode::Close);
}

void DspInstance::prepareStreams(std::int32_t capacity) {
  streamCapacity_ = std::max(capacity, 1);
  const std::int32_t tablePins = layout_.dspPinCount();
  streams_.assign(static_cast<std::size_t>(std::max(tablePins, pinCount_)), StreamPort{});
  for (std::size_t index = 0; index < streams_.size(); ++index) {
    const PinInfo* pin = layout_.dspPin(static_cast<std::int32_t>(index));
    if (pin == nullptr || pin->dataType == vorlanx::PinDataType::AudioStream) {
      streams_[index].samples.assign(static_cast<std::size_t>(streamCapacity_), 0.0f);
    }
  }
}

void DspInstance::beginStreamBlocks(std::int64_t startClock) noexcept {
  for (std::size_t index = 0; index < streams_.size(); ++index) {
    if (!streams_[index].samples.empty()) beginStreamBlock(static_cast<std::int32_t>(index), startClock);
  }
}

DspInstance::StreamPort* DspInstance::port(std::int32_t dspIndex) noexcept {
  if (dspIndex < 0 || static_cast<std::size_t>(dspIndex) >= streams_.size()) return nullptr;
  StreamPort& found = streams_[static_cast<std::size_t>(dspIndex)];
  return found.samples.empty() ? nullptr : &found;
}

float* DspInstance::streamBuffer(std::int32_t dspIndex) noexcept {
  StreamPort* found = port(dspIndex);
  return found != nullptr ? found->samples.data() : nullptr;
}

void DspInstance::beginStreamBlock(std::int32_t dspIndex, std::int64_t startClock) noexcept {
  StreamPort* found = port(dspIndex);
  if (found == nullptr) return;
  found->startClock = startClock;
  const PinInfo* pin = layout_.dspPin(dspIndex);
  if (pin != nullptr && pin->variable != nullptr) {
    float* address = found->samples.data();
    std::memcpy(pin->variable, &address, sizeof address);
  }
}

void DspInstance::addListener(DspEventListener* listener) { listeners_.push_back(listener); }

void DspInstance::removeListener(DspEventListener* listener) noexcept {
  std::erase(listeners_, listener);
}

std::optional<std::string> DspInstance::takeFault() noexcept {
  if (fault_.empty()) return std::nullopt;
  std::string fault = std::move(fault_);
  fault_.clear();
  return fault;
}

HostResult DspInstance::serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                              void* pointer, float option) noexcept {
  if (observer_ == nullptr) return answer(opcode, index, value, pointer);
  BoundaryCall call = BoundaryCall::numbered(CallKind::HostCall, Side::Dsp, descriptor_, clock_, opcode, index,
                                               value, pointer, option);
  if (opcode == DspHostOpcode::QueueEvent) call.event = static_cast<const vorlanx::HostEvent*>(pointer);
  observer_->callBegan(call);
  call.result = answer(opcode, index, value, pointer);
  observer_->callEnded(call);
  return call.result;
}

HostResult DspInstance::answer(std::int32_t opcode, std::int32_t index, std::int32_t value,
                               void* pointer) noexcept {
  switch (opcode) {
    case DspHostOpcode::SetPinState: {
      PinReport report;
      report.dspIndex = index;
      report.state = value;
      report.clockWord = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(pointer));
      report.clock = clockFromWord(report.clockWord, clock_);
      report.hostClock = clock_;
      if (const PinInfo* pin = layout_.dspPin(index)) {
        report.row = pin->row;
        report.value = readBound(pin->variable, pin->dataType);
      }
      for (DspEventListener* listener : listeners_) listener->pinReported(report);
      return 0;
    }
    case DspHostOpcode::SampleClock:
      return clockWord(clock_);
    case DspHostOpcode::PinBuffer:
      return reinterpret_cast<HostResult>(streamBuffer(index));
    case DspHostOpcode::BufferStartClock: {
      const StreamPort* found = port(index);
      return found != nullptr ? clockWord(found->startClock) : 0;
    }
    case DspHostOpcode::Sleep:
      sleeping_ = true;
      for (DspEventListener* listener : listeners_) listener->sleepRequested(clock_);
      return 0;
    case DspHostOpcode::PinCount:
      return pinCount_;
    case DspHostOpcode::QueueEvent: {
      if (pointer == nullptr) return 0;
      QueuedEvent queued;
      std::memcpy(&queued.event, pointer, sizeof queued.event);
      // A time in the past is due at once.
      const std::int64_t requested = clockFromWord(queued.event.time, clock_);
      CallDelivery delivery{std::max(requested, clock_), queued.event.time, 1};
      if (queued.event.type == vorlanx::HostEventType::DelayedCall) {
        delivery = timedDelivery(callTiming_, requested, queued.event.time, clock_, blockStart_, blockSize_);
      }
      queued.due = delivery.due;
      queued.event.time = delivery.timeWord;
      queued.origin = EventOrigin::Module;
      bool accepted = true;
      try {
        for (int copy = 0; copy < delivery.copies && accepted; ++copy) accepted = queue_.push(queued);
      } catch (...) {
        accepted = false;
      }
      if (!accepted && fault_.empty()) {
        fault_ = "the module queued more than " + std::to_string(queue_.limit()) +
                 " events at once (at sample clock " + std::to_string(clock_) + ")";
      }
      return accepted ? 1 : 0;
    }
    case DspHostOpcode::ProcessChanged: {
      const void* routine =
          descriptor_ != nullptr ? reinterpret_cast<const void*>(descriptor_->currentProcess) : nullptr;
      for (DspEventListener* listener : listeners_) listener->routineChanged(clock_, routine);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace vxhost
