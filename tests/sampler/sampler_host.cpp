/*
 * Turns test requests into patch events and turns the recorded traffic back into comparable
 * records. Pin changes and raw events go into the patch's queue, and runBlocks or runThrough then
 * advances the clock that delivers them. Meanwhile the patch's observer fills log_ and the
 * listener callback fills reports_. The query methods rebuild their answers from those two on each
 * call, so a result taken before a further run does not grow with it. Clocks are 64-bit towards
 * the library and 32-bit words towards the tests, converted at this boundary.
 */
#include "sampler_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "linked_vorlanx.h"
#include "sampler/pin_table.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/sample_clock.h"

namespace vorlanx::test {

namespace {

vxhost::PatchSettings settingsFor(const SamplerHostOptions& options,
                                  vxhost::CallObserver* observer) {
  vxhost::PatchSettings settings;
  settings.blockSize = options.blockSize;
  settings.announcedSampleRate = options.sampleRate;
  settings.announcedBlockSize = options.announcedBlockSize;
  settings.startClock = options.startClock;
  settings.announceStart = false;
  settings.sleepRule = options.sleepRule;
  settings.callTiming = options.callTiming;
  settings.dspPinCount = options.pinCount;
  settings.observer = observer;
  return settings;
}

// A test's number as a value of the pin's data type.
vxhost::PinValue valueFor(const vxhost::PinInfo& pin, double value) {
  // Values for pins of other types lose their fraction towards zero: 2.7 is written as 2.
  if (pin.dataType == PinDataType::Float)
    return vxhost::PinValue::ofFloat(static_cast<float>(value));
  return vxhost::PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(value));
}

// The pointer field carries the DSP index itself as an integer, not an address, so it must not be
// dereferenced.
HostEvent stateEvent(std::int32_t time, std::int32_t dspIndex, std::int32_t state) {
  return {time,
          HostEventType::PinState,
          state,
          0,
          reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)),
          nullptr};
}

}  // namespace

// Listening starts here, before open(), so reports made while the instance opens are recorded too.
// input_ merely keeps a reference to this host, and reads signal and level when a block is
// rendered.
SamplerHost::SamplerHost(SamplerHostOptions options)
    : options_(options), input_(*this), patch_(linkedVorlanx(), settingsFor(options, &log_)) {
  patch_.dsp().addListener(this);
  patch_.connectInput(TablePin::Volts, &input_);
}

// Detaches both recorders before any member is destroyed, so the patch's own teardown neither
// calls back into this object nor adds to the log.
SamplerHost::~SamplerHost() {
  patch_.dsp().removeListener(this);
  patch_.setObserver(nullptr);
}

// A test may change level or signal between runs, since both are looked up at render time. The
// function in signal must not throw: this method is noexcept, so an exception would end the
// program.
void SamplerHost::Input::render(std::int64_t clock, float* out, std::int32_t count) const noexcept {
  if (host_.level) {
    std::fill(out, out + count, *host_.level);
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) out[i] = host_.signal(vxhost::clockWord(clock + i));
}

const vxhost::PinInfo& SamplerHost::pin(std::int32_t tablePin) const {
  const vxhost::PinInfo* found = patch_.pins().row(tablePin);
  if (found == nullptr) throw std::out_of_range("no table pin " + std::to_string(tablePin));
  return *found;
}

void SamplerHost::changePin(std::int32_t tablePin, std::int32_t state, std::optional<double> value,
                            std::optional<std::int32_t> time) {
  // An unknown row throws, while a known row without a DSP index fails the test and queues
  // nothing.
  const vxhost::PinInfo& target = pin(tablePin);
  if (!target.onDspSide()) {
    ADD_FAILURE() << "table pin " << tablePin << " has no DSP index";
    return;
  }
  vxhost::QueuedEvent queued;
  // The 32-bit time is widened relative to the present clock. The event's own time is then derived
  // from due, so the two agree even when no time was given.
  queued.due = time ? vxhost::clockFromWord(*time, patch_.clock()) : patch_.clock();
  queued.event = stateEvent(vxhost::clockWord(queued.due), target.dspIndex, state);
  queued.origin = vxhost::EventOrigin::Host;
  // The write names the table row, whereas the event names the DSP index; the two numberings must
  // not be swapped.
  if (value) queued.write = vxhost::PendingWrite{tablePin, valueFor(target, *value)};
  patch_.dsp().queue().push(queued);
}

void SamplerHost::setVariable(std::int32_t tablePin, double value) {
  const vxhost::PinInfo& target = pin(tablePin);
  vxhost::writeBound(target.variable, valueFor(target, value));
}

void* SamplerHost::variable(std::int32_t tablePin) const { return pin(tablePin).variable; }

std::int32_t SamplerHost::value(std::int32_t tablePin) const {
  const vxhost::PinInfo& target = pin(tablePin);
  return vxhost::readBound(target.variable, target.dataType).asInt();
}

// Unlike changePin, this looks up no pin and attaches no write, so malformed or unknown events can
// be sent too.
void SamplerHost::queueEvent(const HostEvent& event) {
  vxhost::QueuedEvent queued;
  queued.due = vxhost::clockFromWord(event.time, patch_.clock());
  queued.event = event;
  queued.origin = vxhost::EventOrigin::Host;
  patch_.dsp().queue().push(queued);
}

// No value is written here. A test that wants a new one judged calls setVariable first, as
// lastVoltsAre does with the threshold.
void SamplerHost::deliverNow(std::int32_t tablePin, std::int32_t state) {
  patch_.dsp().deliver(stateEvent(clock(), pin(tablePin).dspIndex, state));
}

void SamplerHost::runBlocks(std::int32_t blocks) {
  // Widened before multiplying so long runs do not overflow 32 bits: 40,000,000 blocks of 64 are
  // 2,560,000,000 samples.
  patch_.run(std::int64_t{blocks} * options_.blockSize);
}

void SamplerHost::runThrough(std::int32_t time) {
  // Converted once, before the clock moves, so the target stays fixed. The loop's <= matters when
  // time falls on a block's start: with blocks of 64 from clock 0, time 128 needs the block
  // starting at 128 and ends at 192, while time 127 ends at 128. A time already past runs nothing.
  const std::int64_t through = vxhost::clockFromWord(time, patch_.clock());
  while (patch_.clock() <= through) patch_.run(options_.blockSize);
}

std::int32_t SamplerHost::clock() const { return vxhost::clockWord(patch_.clock()); }

std::vector<std::int32_t> SamplerHost::queuedCallTimes() const {
  std::vector<std::int32_t> times;
  for (const vxhost::QueuedEvent& queued : patch_.dsp().queue().snapshot()) {
    if (queued.event.type == HostEventType::DelayedCall) times.push_back(queued.event.time);
  }
  return times;
}

// Appending keeps the reports in the order they were made, which lastVoltsAre and reportAt rely on
// to find the latest one.
void SamplerHost::pinReported(const vxhost::PinReport& report) noexcept {
  reports_.push_back({report.clockWord, report.dspIndex, report.state, report.value.asInt()});
}

std::vector<ProcessCall> SamplerHost::processCalls() const {
  std::vector<ProcessCall> found;
  for (const LoggedCall& call : log_.callsOf(vxhost::CallKind::Process)) {
    found.push_back({vxhost::clockWord(call.clock), call.offset, call.count,
                     reinterpret_cast<ProcessRoutine>(const_cast<void*>(call.routine))});
  }
  return found;
}

// The log is one flat sequence in which a call's end is the index just past the calls nested in
// it. With a process call at index 5 whose end is 7, a sleep request at 6 belongs to it; if that
// call began at clock 128 with 64 samples, segmentEnd is 192. A request at 7 gets no segmentEnd.
std::vector<SleepRequest> SamplerHost::sleepRequests() const {
  std::vector<SleepRequest> found;
  const std::vector<LoggedCall>& all = log_.calls();
  std::optional<std::size_t> process;  // the process call under way
  for (std::size_t i = 0; i < all.size(); ++i) {
    const LoggedCall& call = all[i];
    // Must come before the filters below, so that an ended process call is dropped before the
    // current entry is judged. One that has not ended stays under way.
    if (process && all[*process].ended && i >= all[*process].end) process.reset();
    if (call.side != vxhost::Side::Dsp) continue;
    if (call.kind == vxhost::CallKind::Process) process = i;
    if (!call.isHostCall() || call.opcode != DspHostOpcode::Sleep) continue;
    std::optional<std::int32_t> segmentEnd;
    if (process) segmentEnd = vxhost::clockWord(all[*process].clock + all[*process].count);
    found.push_back({vxhost::clockWord(call.clock), segmentEnd});
  }
  return found;
}

std::vector<Delivery> SamplerHost::deliveries() const {
  // Each delivery's range of calls(): the DSP host calls made before it began and before it ended.
  const std::vector<LoggedCall>& all = log_.calls();
  // Running totals, with one extra entry so that an end equal to the log's size can be looked up.
  // For an event at index 0 with end 3 and DSP host calls at 1 and 2, the totals begin 0, 0, 1, 2,
  // giving the range 0 to 2.
  std::vector<std::size_t> hostCallsBefore(all.size() + 1, 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool counted = all[i].isHostCall() && all[i].side == vxhost::Side::Dsp;
    hostCallsBefore[i + 1] = hostCallsBefore[i] + (counted ? 1 : 0);
  }
  std::vector<Delivery> found;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const LoggedCall& call = all[i];
    if (call.kind != vxhost::CallKind::Event || call.side != vxhost::Side::Dsp) continue;
    const std::size_t first = hostCallsBefore[i];
    // A delivery still in progress gets an empty range, because its end is not known yet.
    const std::size_t end = call.ended ? hostCallsBefore[std::min(call.end, all.size())] : first;
    found.push_back({call.event.value_or(HostEvent{}), vxhost::clockWord(call.clock), first, end});
  }
  return found;
}

std::vector<PinReport> SamplerHost::reportsOn(std::int32_t dspIndex) const {
  std::vector<PinReport> found;
  for (const PinReport& report : reports_) {
    if (report.dspIndex == dspIndex) found.push_back(report);
  }
  return found;
}

std::vector<Delivery> SamplerHost::delayedCallDeliveries() const {
  std::vector<Delivery> found;
  for (const Delivery& delivery : deliveries()) {
    if (delivery.event.type == HostEventType::DelayedCall) found.push_back(delivery);
  }
  return found;
}

std::vector<HostCall> SamplerHost::callsDuring(const Delivery& delivery) const {
  // Fetched once because calls() returns a new vector each time, and both iterators must come from
  // the same one. The delivery must come from this host, since its range indexes this log.
  const std::vector<HostCall> all = calls();
  return {all.begin() + static_cast<std::ptrdiff_t>(delivery.firstCall),
          all.begin() + static_cast<std::ptrdiff_t>(delivery.endCall)};
}

}  // namespace vorlanx::test
