/*
 * Answers a DSP module's host calls from state the host sets beforehand, and passes on what the
 * module asks for. A host call enters at serve(), which puts the observer's notices around
 * answer(); answer() reads the clock, stream ports and pin count, fills the queue, sets the sleep
 * flag and tells the listeners. The pin count has to be known before prepareStreams(), and the
 * clock and block set before the module runs, because buffers, answers and due times are worked
 * out from them.
 */
#include "vxhost/lib/standard_channel.h"

#include <algorithm>
#include <cstring>

#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/sample_clock.h"

namespace vxhost {

using vorlanx::DspHostOpcode;
using vorlanx::HostResult;

ChannelAddress StandardChannel::address() noexcept {
  return {callback_registry::callback(), nullptr};
}

void StandardChannel::attach(vorlanx::DspDescriptor* descriptor) {
  // Registering comes first: if it throws, descriptor_ is still null and detach() has nothing to
  // remove.
  callback_registry::add(descriptor, this);
  descriptor_ = descriptor;
}

void StandardChannel::detach() noexcept {
  if (descriptor_ == nullptr) return;
  callback_registry::remove(descriptor_, this);
  descriptor_ = nullptr;
}

void StandardChannel::prepareStreams(std::int32_t capacity) {
  streamCapacity_ = std::max(capacity, 1);
  const std::int32_t tablePins = layout_->dspPinCount();
  // Assigning replaces every port, so a second call would invalidate buffer addresses the module
  // already holds. With 4 table pins and a reported count of 6, ports 4 and 5 are the extra
  // copies.
  streams_.assign(static_cast<std::size_t>(std::max(tablePins, pinCount_)), StreamPort{});
  for (std::size_t index = 0; index < streams_.size(); ++index) {
    const PinInfo* pin = layout_->dspPin(static_cast<std::int32_t>(index));
    // An index without a table entry gets a buffer too; other pins keep an empty one, which port()
    // takes as having no stream.
    if (pin == nullptr || pin->dataType == vorlanx::PinDataType::AudioStream) {
      streams_[index].samples.assign(static_cast<std::size_t>(streamCapacity_), 0.0f);
    }
  }
}

void StandardChannel::beginStreamBlocks(std::int64_t startClock) noexcept {
  for (std::size_t index = 0; index < streams_.size(); ++index) {
    if (!streams_[index].samples.empty())
      beginStreamBlock(static_cast<std::int32_t>(index), startClock);
  }
}

StandardChannel::StreamPort* StandardChannel::port(std::int32_t dspIndex) noexcept {
  if (dspIndex < 0 || static_cast<std::size_t>(dspIndex) >= streams_.size()) return nullptr;
  StreamPort& found = streams_[static_cast<std::size_t>(dspIndex)];
  return found.samples.empty() ? nullptr : &found;
}

float* StandardChannel::streamBuffer(std::int32_t dspIndex) noexcept {
  StreamPort* found = port(dspIndex);
  return found != nullptr ? found->samples.data() : nullptr;
}

void StandardChannel::beginStreamBlock(std::int32_t dspIndex, std::int64_t startClock) noexcept {
  StreamPort* found = port(dspIndex);
  if (found == nullptr) return;
  found->startClock = startClock;
  const PinInfo* pin = layout_->dspPin(dspIndex);
  if (pin != nullptr && pin->variable != nullptr) {
    float* address = found->samples.data();
    // The variable receives the buffer's address, not samples, so it must have room for a pointer.
    std::memcpy(pin->variable, &address, sizeof address);
  }
}

void StandardChannel::addListener(DspEventListener* listener) { listeners_.push_back(listener); }

void StandardChannel::removeListener(DspEventListener* listener) noexcept {
  std::erase(listeners_, listener);
}

std::optional<std::string> StandardChannel::takeFault() noexcept {
  if (fault_.empty()) return std::nullopt;
  std::string fault = std::move(fault_);
  // A moved-from string has no guaranteed content, and an empty fault_ is what means no fault.
  fault_.clear();
  return fault;
}

HostResult StandardChannel::serve(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* pointer, float option) noexcept {
  if (observer_ == nullptr) return answer(opcode, index, value, pointer);
  BoundaryCall call = BoundaryCall::numbered(CallKind::HostCall, Side::Dsp, descriptor_, clock_,
                                             opcode, index, value, pointer, option);
  // The observer sees the module's own event; answer() changes only its copy, so the time stays as
  // passed.
  if (opcode == DspHostOpcode::QueueEvent)
    call.event = static_cast<const vorlanx::HostEvent*>(pointer);
  observer_->callBegan(call);
  call.result = answer(opcode, index, value, pointer);
  observer_->callEnded(call);
  return call.result;
}

HostResult StandardChannel::answer(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* pointer) noexcept {
  switch (opcode) {
    case DspHostOpcode::SetPinState: {
      PinReport report;
      report.dspIndex = index;
      report.state = value;
      // The clock word travels in the pointer argument; only its low 32 bits count. With the host
      // at 4294967396 (word 100), a word of 90 lies 10 samples back, at 4294967386.
      report.clockWord = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(pointer));
      report.clock = clockFromWord(report.clockWord, clock_);
      report.hostClock = clock_;
      if (const PinInfo* pin = layout_->dspPin(index)) {
        report.row = pin->row;
        report.value = readBound(pin->variable, pin->dataType);
      }
      // Reports on unknown pins are passed on as well, with row -1. A listener must not add or
      // remove listeners here, as that would upset the loop.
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
      // At clock 1000 an event for 990 becomes due at 1000 but keeps 990 as its time word.
      CallDelivery delivery{std::max(requested, clock_), queued.event.time, 1};
      if (queued.event.type == vorlanx::HostEventType::DelayedCall) {
        delivery = timedDelivery(callTiming_, requested, queued.event.time, clock_, blockStart_,
                                 blockSize_);
      }
      queued.due = delivery.due;
      queued.event.time = delivery.timeWord;
      queued.origin = EventOrigin::Module;
      bool accepted = true;
      // An exception must not leave this noexcept function, so a throwing push counts as a
      // refusal. Copies pushed before it stay queued.
      try {
        for (int copy = 0; copy < delivery.copies && accepted; ++copy)
          accepted = queue_.push(queued);
      } catch (...) {
        accepted = false;
      }
      // The first fault is kept until takeFault() collects it; later refusals only answer 0.
      if (!accepted && fault_.empty()) {
        fault_ = "the module queued more than " + std::to_string(queue_.limit()) +
                 " events at once (at sample clock " + std::to_string(clock_) + ")";
      }
      return accepted ? 1 : 0;
    }
    case DspHostOpcode::ProcessChanged: {
      // The new routine is read from the descriptor, not from the call's arguments, and is null
      // while detached.
      const void* routine = descriptor_ != nullptr
                                ? reinterpret_cast<const void*>(descriptor_->currentProcess)
                                : nullptr;
      for (DspEventListener* listener : listeners_) listener->routineChanged(clock_, routine);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace vxhost
