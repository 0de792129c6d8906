/*
 * Drives one plugin instance across the module boundary and tracks whether its descriptor may
 * still be used. Both constructors check the descriptor and end in adopt, which attaches it to the
 * serving channel. The named requests go through dispatch, which also notices Close, detaches the
 * channel and clears descriptor_; after that requireOpen turns a further dispatch, deliver or
 * process into an error. Events and processing bypass the dispatcher and use the descriptor's own
 * entries. When an observer is set, a call that reaches the module is bracketed by callBegan and
 * callEnded with the same record.
 */
#include "vxhost/lib/dsp_instance.h"

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/entry_points.h"
#include "vxhost/lib/host_error.h"

namespace vxhost {

using vorlanx::DspOpcode;
using vorlanx::HostResult;

namespace {

// The null test must come first, because the magic is read through the pointer.
bool isDsp(const void* made) noexcept {
  return made != nullptr &&
         static_cast<const vorlanx::DspDescriptor*>(made)->magic == vorlanx::DspDescriptor::Magic;
}

}  // namespace

DspInstance::DspInstance(std::shared_ptr<const ModuleLibrary> module, std::int32_t moduleNumber,
                         DspChannel* channel)
    : module_(std::move(module)), channel_(channel != nullptr ? channel : &own_) {
  const ChannelAddress address = channel_->address();
  void* made = module_->makeModule()(moduleNumber, vorlanx::InstanceKind::Dsp, address.callback,
                                     address.reserved);
  if (!isDsp(made)) {
    // Without the DSP magic it is not an instance of this ABI: it cannot be closed safely either,
    // so it is left alone.
    throw HostError(module_->path() + ": makeModule(" + std::to_string(moduleNumber) + ", DSP) " +
                    (made == nullptr ? "made no instance" : "did not return a DSP descriptor"));
  }
  adopt(static_cast<vorlanx::DspDescriptor*>(made));
}

DspInstance::DspInstance(vorlanx::DspDescriptor* descriptor, Ownership owner, DspChannel* channel)
    : owner_(owner), channel_(channel != nullptr ? channel : &own_) {
  if (!isDsp(descriptor)) throw HostError("an adopted DSP instance needs a DSP descriptor");
  adopt(descriptor);
}

void DspInstance::adopt(vorlanx::DspDescriptor* descriptor) {
  channel_->attach(descriptor);
  descriptor_ = descriptor;
}

DspInstance::~DspInstance() {
  if (descriptor_ == nullptr) return;
  if (owner_ == Ownership::Host) {
    try {
      close();
    } catch (...) {
      // A destructor reports nothing; the descriptor is gone either way.
    }
  }
  // Still served when the caller keeps the instance, or when it could not be closed (a module
  // without a dispatcher): calls naming its descriptor must not reach a channel that is gone.
  if (descriptor_ != nullptr) channel_->detach();
}

vorlanx::DspDescriptor* DspInstance::requireOpen(const char* what) const {
  if (descriptor_ == nullptr) throw HostError(std::string(what) + " on a closed DSP instance");
  return descriptor_;
}

HostResult DspInstance::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                 void* pointer, float option) {
  vorlanx::DspDescriptor* descriptor = requireOpen("dispatch");
  // A module without a dispatcher answers 0 to each opcode, Close included, so descriptor_ then
  // stays set and closed() stays false.
  if (descriptor->dispatcherEntry == nullptr) return 0;
  CallObserver* observer = own_.observer();
  BoundaryCall call = BoundaryCall::numbered(CallKind::Dispatch, Side::Dsp, descriptor, clock(),
                                             opcode, index, value, pointer, option);
  if (observer != nullptr) observer->callBegan(call);
  call.result = descriptor->dispatcherEntry(descriptor, opcode, index, value, pointer, option);
  if (opcode == DspOpcode::Close) {
    // The instance deleted itself: its descriptor no longer exists.
    channel_->detach();
    descriptor_ = nullptr;
  }
  // For Close the record still carries the old descriptor address, so an observer may compare it
  // but not read through it.
  if (observer != nullptr) observer->callEnded(call);
  return call.result;
}

void DspInstance::deliver(const vorlanx::HostEvent& event) {
  vorlanx::DspDescriptor* descriptor = requireOpen("deliver");
  if (descriptor->eventEntry == nullptr) return;
  // The observer's record and the module share this one copy, so callEnded shows what the module
  // changed in it, while the caller's event stays as it was.
  vorlanx::HostEvent copy = event;
  CallObserver* observer = own_.observer();
  BoundaryCall call;
  call.kind = CallKind::Event;
  call.side = Side::Dsp;
  call.descriptor = descriptor;
  call.clock = clock();
  call.event = &copy;
  if (observer != nullptr) observer->callBegan(call);
  descriptor->eventEntry(descriptor->object, &copy);
  if (observer != nullptr) observer->callEnded(call);
}

void DspInstance::process(std::int32_t offset, std::int32_t count) {
  vorlanx::DspDescriptor* descriptor = requireOpen("process");
  // Read once into a local, so the record names the routine that really ran even if the module
  // replaces currentProcess during the call.
  const vorlanx::ProcessRoutine routine = descriptor->currentProcess;
  if (routine == nullptr) return;
  CallObserver* observer = own_.observer();
  if (observer == nullptr) {
    routine(descriptor->object, offset, count);
    return;
  }
  BoundaryCall call;
  call.kind = CallKind::Process;
  call.side = Side::Dsp;
  call.descriptor = descriptor;
  call.clock = clock();
  call.routine = reinterpret_cast<const void*>(routine);
  call.offset = offset;
  call.count = count;
  observer->callBegan(call);
  routine(descriptor->object, offset, count);
  observer->callEnded(call);
}

bool DspInstance::getPinProperties(std::int32_t row, vorlanx::PinProperties& record) {
  return dispatch(DspOpcode::GetPinProperties, row, 0, &record, 0.0f) != 0;
}

const PinLayout& DspInstance::readPinLayout() {
  // layout_ is replaced only after the whole table was read, so a failed read leaves the earlier
  // layout in place. The channel is told last and therefore gets the new rows.
  try {
    layout_ = PinLayout::read([this](std::int32_t row, vorlanx::PinProperties& record) {
      return getPinProperties(row, record);
    });
  } catch (const HostError& e) {
    // An adopted instance has no module path to put in front, so its error passes through as it
    // is.
    if (module_ == nullptr) throw;
    throw HostError(module_->path() + ": " + e.what());
  }
  channel_->pinsRead(layout_);
  return layout_;
}

void DspInstance::setSampleRate(float rate) {
  dispatch(DspOpcode::SetSampleRate, 0, 0, nullptr, rate);
}

void DspInstance::setBlockSize(std::int32_t size) { dispatch(DspOpcode::SetBlockSize, 0, size); }

void DspInstance::open() { dispatch(DspOpcode::Open); }

void DspInstance::close() {
  // dispatch would throw on a closed instance; this test makes a second close do nothing.
  if (descriptor_ == nullptr) return;
  dispatch(DspOpcode::Close);
}

}  // namespace vxhost
