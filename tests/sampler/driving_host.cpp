/*
 * Drives one module instance through its descriptor, keeping a wrapping sample clock, an event
 * queue and two alternating audio buffers. open() reads the pin table that later calls use to find
 * bound variables and DSP indices, so it comes before them. Each block is filled from the signal,
 * then cut at the clocks where events fall due: events are delivered first, then the current
 * process routine runs up to the next one. Calls the instance makes meanwhile come back through
 * serve(), which can change the queue and the sleep state in the middle of a delivery or a process
 * call.
 */
#include "driving_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dsp/dsp_module_base.h"
#include "dsp/pin_properties.h"
#include "host/host_opcodes.h"

namespace vorlanx::test {

namespace {

// Signed distance from one sample clock to another, wrapping like the clock itself.
std::int32_t distance(std::int32_t from, std::int32_t to) {
  // Unsigned subtraction wraps where signed would overflow: from 2147483647 to -2147483648 gives
  // 1, so a clock just past the wrap still counts as later.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) -
                                   static_cast<std::uint32_t>(from));
}

// A module that keeps queuing calls at or before the current clock would hold a host in one
// block forever; the host gives up on the block instead.
constexpr int MaxDeliveriesPerBlock = 100000;

}  // namespace

DrivingHost::DrivingHost(DrivingHostOptions options, MakeModuleFn makeModule)
    : options_(options), clock_(options.startClock), blockStart_(options.startClock) {
  // Installed before the instance is made, so calls during its creation already find a responder.
  // descriptor_ is still null then, so a call that carries a descriptor gets 0.
  recorder_.responder = [this](const HostCall& call) -> std::optional<HostResult> {
    return serve(call);
  };
  // Odd sizes are announced through announcedBlockSize; the host itself always makes progress.
  if (options_.blockSize < 1) std::abort();
  for (auto& buffer : buffers_) buffer.assign(static_cast<std::size_t>(options_.blockSize), 0.0f);
  descriptor_ = static_cast<DspDescriptor*>(makeModule(0, 1, &RecordingHost::callback, nullptr));
  if (descriptor_ == nullptr) std::abort();  // nothing to drive
}

DrivingHost::~DrivingHost() {
  // The members outlive this body, so host calls the instance makes while closing are still served
  // and recorded.
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::Close, 0, 0, nullptr, 0.0f);
}

void DrivingHost::open() {
  table_.clear();
  std::int32_t nextDspIndex = 0;
  // The table ends at the first row the dispatcher answers with 0. Only rows with a DSP pin take a
  // DSP index: if row 0 has none and rows 1 and 2 do, they get 0 and 1.
  for (std::int32_t index = 0;; ++index) {
    PinProperties record;
    // A field the module leaves unwritten then reads as null or 0, which the checks below treat as
    // absent.
    std::memset(&record, 0, sizeof record);
    if (descriptor_->dispatcherEntry(descriptor_, DspOpcode::GetPinProperties, index, 0, &record,
                                     0.0f) == 0) {
      break;
    }
    TablePinInfo pin{record.variable, record.dataType, record.defaultText, std::nullopt};
    if (rowHasDspPin(record.flags)) pin.dspIndex = nextDspIndex++;
    table_.push_back(pin);
  }
  for (std::size_t index = 0; index < table_.size(); ++index) {
    if (table_[index].dataType == PinDataType::AudioStream && table_[index].variable != nullptr) {
      *static_cast<float**>(table_[index].variable) = buffers_[currentBuffer_].data();
    }
    if (table_[index].defaultText != nullptr) {
      writeValue(static_cast<std::int32_t>(index), std::strtod(table_[index].defaultText, nullptr));
    }
  }
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::SetSampleRate, 0, 0, nullptr,
                               options_.sampleRate);
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::SetBlockSize, 0,
                               options_.announcedBlockSize.value_or(options_.blockSize), nullptr,
                               0.0f);
  descriptor_->dispatcherEntry(descriptor_, DspOpcode::Open, 0, 0, nullptr, 0.0f);
}

HostResult DrivingHost::serve(const HostCall& call) {
  // Calls from another instance must not touch this one's queue, reports or sleep state.
  if (call.descriptor != descriptor_) return foreignCalls ? foreignCalls(call) : 0;
  switch (call.opcode) {
    case DspHostOpcode::SetPinState: {
      const TablePinInfo* pin = tablePinAtDspIndex(call.index);
      std::int32_t value = 0;
      if (pin != nullptr) {
        // The pointer's distance from the table's start is the row number. The value is read now
        // because the variable may change after the report.
        value = readValue(static_cast<std::int32_t>(pin - table_.data()));
      }
      reports_.push_back({static_cast<std::int32_t>(call.pointerAsNumber()), call.index,
                          call.value, value});
      return 0;
    }
    case DspHostOpcode::SampleClock:
      return clock_;
    case DspHostOpcode::PinBuffer:
      return reinterpret_cast<HostResult>(buffers_[currentBuffer_].data());
    case DspHostOpcode::BufferStartClock:
      return blockStart_;
    case DspHostOpcode::Sleep:
      // segmentEnd_ is set only while process() runs a routine, so a request made during an event
      // delivery records no segment end.
      sleepRequests_.push_back({clock_, segmentEnd_});
      if (options_.honourSleep) asleep_ = true;
      if (options_.dropCallsWhenAsleep) {
        // The delivery in progress is unaffected, since takeDue() has already removed its event
        // from the queue and copied it.
        std::erase_if(queue_, [](const Queued& queued) {
          return queued.event.type == HostEventType::DelayedCall;
        });
      }
      return 0;
    case DspHostOpcode::PinCount:
      return options_.pinCount;
    case DspHostOpcode::QueueEvent:
      // The order number keeps events with the same time in the order they were queued.
      if (call.event) queue_.push_back({*call.event, nextOrder_++, std::nullopt, std::nullopt});
      return 1;
    default:
      return 0;
  }
}

const DrivingHost::TablePinInfo* DrivingHost::tablePinAtDspIndex(std::int32_t dspIndex) const {
  for (const TablePinInfo& pin : table_) {
    if (pin.dspIndex == dspIndex) return &pin;
  }
  return nullptr;
}

std::optional<std::int32_t> DrivingHost::dspIndexOf(std::int32_t tablePin) const {
  return table_.at(static_cast<std::size_t>(tablePin)).dspIndex;
}

void* DrivingHost::variable(std::int32_t tablePin) const {
  return table_.at(static_cast<std::size_t>(tablePin)).variable;
}

void DrivingHost::writeValue(std::int32_t tablePin, double value) {
  const TablePinInfo& pin = table_.at(static_cast<std::size_t>(tablePin));
  if (pin.variable == nullptr) return;
  switch (pin.dataType) {
    case PinDataType::List:
      *static_cast<std::int16_t*>(pin.variable) = static_cast<std::int16_t>(value);
      break;
    case PinDataType::Bool:
      *static_cast<std::uint8_t*>(pin.variable) =
          static_cast<std::uint8_t>(static_cast<std::int32_t>(value));
      // Going through 32 bits drops the fraction first and then keeps the low byte: 0.5 stores 0,
      // and -1 stores 255.
      break;
    case PinDataType::Float:
      *static_cast<float*>(pin.variable) = static_cast<float>(value);
      break;
    case PinDataType::Value32:
      *static_cast<std::int32_t*>(pin.variable) = static_cast<std::int32_t>(value);
      break;
    default:
      ADD_FAILURE() << "the host writes no value into table pin " << tablePin;
  }
}

std::int32_t DrivingHost::readValue(std::int32_t tablePin) const {
  const TablePinInfo& pin = table_.at(static_cast<std::size_t>(tablePin));
  if (pin.variable == nullptr) return 0;
  switch (pin.dataType) {
    case PinDataType::List: return *static_cast<const std::int16_t*>(pin.variable);
    case PinDataType::Bool: return *static_cast<const std::uint8_t*>(pin.variable);
    case PinDataType::Value32: return *static_cast<const std::int32_t*>(pin.variable);
    // Float and stream pins read as 0, so a report's value carries information only for the
    // integer types.
    default: return 0;
  }
}

void DrivingHost::setVariable(std::int32_t tablePin, double value) { writeValue(tablePin, value); }

void DrivingHost::changePin(std::int32_t tablePin, std::int32_t state, std::optional<double> value,
                            std::optional<std::int32_t> time) {
  const std::optional<std::int32_t> dspIndex = dspIndexOf(tablePin);
  if (!dspIndex) {
    ADD_FAILURE() << "table pin " << tablePin << " has no DSP index";
    return;
  }
  // The pin's DSP index travels as a number in the event's pointer field. The value waits in the
  // queue entry and reaches the variable only at delivery.
  HostEvent event{time.value_or(clock_), HostEventType::PinState, state, 0,
                  reinterpret_cast<void*>(static_cast<std::intptr_t>(*dspIndex)), nullptr};
  queue_.push_back({event, nextOrder_++, tablePin, value});
}

void DrivingHost::queueEvent(const HostEvent& event) {
  queue_.push_back({event, nextOrder_++, std::nullopt, std::nullopt});
}

// Picks the event that is most overdue, and the first queued among equals. At clock 100, events
// for 90 and 95 are late by 10 and 5, so 90 goes first; an event for 101 stays queued.
std::optional<DrivingHost::Queued> DrivingHost::takeDue() {
  auto due = queue_.end();
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    const std::int32_t late = -distance(clock_, it->event.time);
    if (late < 0) continue;
    if (due == queue_.end()) {
      due = it;
      continue;
    }
    const std::int32_t dueLate = -distance(clock_, due->event.time);
    if (late > dueLate || (late == dueLate && it->order < due->order)) due = it;
  }
  if (due == queue_.end()) return std::nullopt;
  Queued taken = *due;
  queue_.erase(due);
  return taken;
}

void DrivingHost::deliver(const Queued& queued) {
  Delivery delivery{queued.event, clock_, recorder_.calls().size(), 0, false};
  // The instance gets its own copy, so anything it writes into the event does not alter the
  // recorded delivery.
  HostEvent event = queued.event;
  if (event.type == HostEventType::PinState) {
    // A pin event wakes the instance before it is handed over, so a sleep request made while
    // handling it still holds afterwards.
    asleep_ = false;
    if (queued.tablePin && queued.value) writeValue(*queued.tablePin, *queued.value);
  }
  // The sleep request already cleared the queued delayed calls; this catches those queued later,
  // while the instance still sleeps.
  if (event.type == HostEventType::DelayedCall && asleep_ && options_.dropCallsWhenAsleep) {
    delivery.dropped = true;
  } else {
    descriptor_->eventEntry(descriptor_->object, &event);
  }
  delivery.endCall = recorder_.calls().size();
  deliveries_.push_back(delivery);
}

void DrivingHost::process(std::int32_t offset, std::int32_t count) {
  if (asleep_) return;
  clock_ = clockPlus(blockStart_, offset);
  segmentEnd_ = clockPlus(blockStart_, std::int64_t{offset} + count);
  // Read afresh for each segment, because an event or the last run may have selected another
  // routine. The copy records the one that ran, even if it replaces itself.
  const ProcessRoutine routine = descriptor_->currentProcess;
  processCalls_.push_back({clock_, offset, count, routine});
  routine(descriptor_->object, offset, count);
  segmentEnd_.reset();
}

void DrivingHost::prepareBlock() {
  // deliverNow() may have prepared this block already. A second pass would swap the buffers again
  // and call the signal twice for the same samples.
  if (blockPrepared_) return;
  blockStart_ = clock_;
  currentBuffer_ ^= 1;
  std::vector<float>& buffer = buffers_[currentBuffer_];
  for (std::int32_t i = 0; i < options_.blockSize; ++i) {
    buffer[static_cast<std::size_t>(i)] = signal(clockPlus(blockStart_, i));
  }
  // A bound stream pin's variable holds the current block's buffer; the two buffers alternate, so
  // an instance that kept an old address would read stale samples.
  for (const TablePinInfo& pin : table_) {
    if (pin.dataType == PinDataType::AudioStream && pin.variable != nullptr) {
      *static_cast<float**>(pin.variable) = buffer.data();
    }
  }
  blockPrepared_ = true;
}

void DrivingHost::deliverNow(std::int32_t tablePin, std::int32_t state,
                             std::optional<double> value) {
  const std::optional<std::int32_t> dspIndex = dspIndexOf(tablePin);
  if (!dspIndex) {
    ADD_FAILURE() << "table pin " << tablePin << " has no DSP index";
    return;
  }
  // The instance may look at the stream buffer during the event, so it must already hold the block
  // that runs next.
  prepareBlock();
  deliver({{clock_, HostEventType::PinState, state, 0,
            reinterpret_cast<void*>(static_cast<std::intptr_t>(*dspIndex)), nullptr},
           nextOrder_++, tablePin, value});
}

void DrivingHost::runBlock() {
  const std::int32_t length = options_.blockSize;
  prepareBlock();
  blockPrepared_ = false;

  std::int32_t position = 0;
  int deliveriesLeft = MaxDeliveriesPerBlock;
  for (;;) {
    clock_ = clockPlus(blockStart_, position);
    // Delivering one event can queue another that is due at once, so the queue is searched again
    // until nothing is due.
    while (auto due = takeDue()) {
      deliver(*due);
      clock_ = clockPlus(blockStart_, position);
      if (--deliveriesLeft == 0) {
        ADD_FAILURE() << "events keep falling due at clock " << clock_;
        queue_.clear();
      }
    }
    std::int32_t next = length;
    for (const Queued& queued : queue_) {
      // With 64 samples a block and an event 20 in, the routine gets offset 0, count 20, then
      // offset 20, count 44. An event at 64 or later waits for a following block.
      const std::int32_t at = distance(blockStart_, queued.event.time);
      if (at > position && at < next) next = at;
    }
    if (next > position) process(position, next - position);
    position = next;
    if (position >= length) break;
  }
  // process() leaves the clock at its segment's start, or untouched when asleep, so the block's
  // end is set here.
  clock_ = clockPlus(blockStart_, length);
}

void DrivingHost::runBlocks(std::int32_t blocks) {
  for (std::int32_t i = 0; i < blocks; ++i) runBlock();
}

// A block that starts exactly at time is still run: from clock 0 with blocks of 64, runThrough(64)
// runs two blocks and stops at 128.
void DrivingHost::runThrough(std::int32_t time) {
  while (distance(time, clock_) <= 0) runBlock();
}

void DrivingHost::processRaw(std::int32_t offset, std::int32_t count) {
  // Goes past the sleep check, the clock and the process call record. A sleep request made here
  // therefore has no segment end.
  descriptor_->currentProcess(descriptor_->object, offset, count);
}

// The times come in the order the calls were queued, which need not be the order they fall due.
std::vector<std::int32_t> DrivingHost::queuedCallTimes() const {
  std::vector<std::int32_t> times;
  for (const Queued& queued : queue_) {
    if (queued.event.type == HostEventType::DelayedCall) times.push_back(queued.event.time);
  }
  return times;
}

std::vector<PinReport> DrivingHost::reportsOn(std::int32_t dspIndex) const {
  std::vector<PinReport> found;
  for (const PinReport& report : reports_) {
    if (report.dspIndex == dspIndex) found.push_back(report);
  }
  return found;
}

std::vector<Delivery> DrivingHost::delayedCallDeliveries() const {
  std::vector<Delivery> found;
  for (const Delivery& delivery : deliveries_) {
    // Calls dropped during sleep are included, marked by their dropped flag and with an empty
    // range of host calls.
    if (delivery.event.type == HostEventType::DelayedCall) found.push_back(delivery);
  }
  return found;
}

std::vector<HostCall> DrivingHost::callsDuring(const Delivery& delivery) const {
  const auto& calls = recorder_.calls();
  return {calls.begin() + static_cast<std::ptrdiff_t>(delivery.firstCall),
          calls.begin() + static_cast<std::ptrdiff_t>(delivery.endCall)};
}

}  // namespace vorlanx::test
