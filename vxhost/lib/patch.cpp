/*
 * Plays a module's DSP and GUI instances against one sample clock. The constructor fills in the
 * starting values, start() opens the instances and queues the first events, and run() cuts time
 * into blocks, which runBlock cuts again at each due event. State changes from callers and input
 * sources enter the DSP instance's queue through queueStateEvent; deliverDue takes them out,
 * writes their values and tells the instances. processRange and deliverDue move clock_ and both
 * instances' clocks together. An error in start() or run() sets failed_, after which run() refuses
 * to go on.
 */
#include "vxhost/lib/patch.h"

#include <algorithm>
#include <cmath>

#include "vorlanx/host_event.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/sample_clock.h"

namespace vxhost {

using vorlanx::HostEventType;
using vorlanx::PinState;

namespace {

// Gives a value the pin's own data type, so the bound variable and values_ hold the type the pin
// declares, whatever type the caller passed.
PinValue asTypeOf(const PinInfo& pin, const PinValue& value) {
  if (value.dataType == pin.dataType) return value;
  if (pin.dataType == vorlanx::PinDataType::Float) return PinValue::ofFloat(value.asFloat());
  return PinValue::ofInt(pin.dataType, value.asInt());
}

PatchSettings checked(PatchSettings settings) {
  // The negated comparison rejects NaN along with zero and negative rates; isfinite is what stops
  // positive infinity.
  if (!(settings.sampleRate > 0.0f) || !std::isfinite(settings.sampleRate)) {
    throw HostError("the sample rate must be a positive number");
  }
  if (settings.blockSize < 1) throw HostError("the block size must be at least 1 sample");
  if (settings.maxEventsPerClock < 1)
    throw HostError("the event limit per clock must be at least 1");
  return settings;
}

}  // namespace

// settings_ is the first member, so checked() throws before an instance is made and the later
// initialisers can read the checked settings.
Patch::Patch(std::shared_ptr<const ModuleLibrary> module, PatchSettings settings)
    : settings_(checked(settings)),
      dsp_(module, settings_.moduleNumber),
      gui_(module, settings_.moduleNumber, settings_.guiSide),
      clock_(settings_.startClock) {
  setObserver(settings_.observer);
  // pins() is this layout, so the pin definitions, the link search and the size of values_ below
  // all depend on it being read first.
  dsp_.readPinLayout();
  if (settings_.dspPinCount) dsp_.setPinCountAnswer(*settings_.dspPinCount);
  dsp_.queue().setLimit(settings_.maxQueuedEvents);
  dsp_.setCallTiming(settings_.callTiming);
  gui_.definePins(pins());
  // Whoever needs the writes hears of them as events; the patch keeps no history.
  gui_.setRecordWrites(false);
  gui_.setWriteListener(this);
  // A link given in the settings replaces those the pin table describes; it is not added to them.
  std::vector<LinkEnds> links =
      settings_.link ? std::vector<LinkEnds>{*settings_.link} : findLinkEnds(pins());
  if (!links.empty()) {
    link_ = std::make_unique<DspGuiLink>(pins(), gui_, std::move(links));
    dsp_.addListener(link_.get());
  }
  dsp_.addListener(this);

  values_.resize(static_cast<std::size_t>(pins().rowCount()));
  for (const PinInfo& pin : pins().pins()) {
    values_[static_cast<std::size_t>(pin.row)] = defaultValue(pin);
    if (pin.isProperty()) {
      // Defaults are written without an event here; start() announces them later.
      writeBound(pin.variable, values_[static_cast<std::size_t>(pin.row)]);
      gui_.setValueBits(pin.row, values_[static_cast<std::size_t>(pin.row)].guiBits());
    }
    if (pin.isStreamInput())
      inputs_.push_back(Input{pin.row, pin.dspIndex, nullptr, StreamChange{}});
    if (pin.isStreamOutput()) outputRows_.push_back(pin.row);
  }
}

Patch::~Patch() {
  // The instances hold plain pointers to this patch and to link_, so both are detached before
  // closing. link_ is destroyed before dsp_ and gui_, being declared after them. An exception may
  // not leave a destructor, hence the catch.
  gui_.setWriteListener(nullptr);
  dsp_.removeListener(this);
  if (link_) dsp_.removeListener(link_.get());
  try {
    gui_.close();
    dsp_.close();
  } catch (...) {
  }
}

void Patch::addListener(PatchListener* listener) { listeners_.push_back(listener); }

void Patch::removeListener(PatchListener* listener) noexcept {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Patch::setObserver(CallObserver* observer) noexcept {
  dsp_.setObserver(observer);
  gui_.setObserver(observer);
}

// The check that lets callers index values_ with the row: a row missing from the table and a row
// of another kind of pin both throw.
const PinInfo& Patch::propertyPin(std::int32_t row) const {
  const PinInfo* pin = pins().row(row);
  if (pin == nullptr || !pin->isProperty()) {
    throw HostError("row " + std::to_string(row) + " is not a property pin");
  }
  return *pin;
}

PinValue Patch::property(std::int32_t row) const {
  return values_.at(static_cast<std::size_t>(propertyPin(row).row));
}

void Patch::setProperty(std::int32_t row, PinValue value) {
  const PinInfo& pin = propertyPin(row);
  // After the start the change is only queued, so property() returns the old value until a later
  // run delivers it.
  if (started_) {
    setPropertyAt(clock_, row, value);
    return;
  }
  value = asTypeOf(pin, value);
  values_[static_cast<std::size_t>(row)] = value;
  writeBound(pin.variable, value);
  gui_.setValueBits(row, value.guiBits());
}

void Patch::setPropertyAt(std::int64_t clock, std::int32_t row, PinValue value) {
  const PinInfo& pin = propertyPin(row);
  // A change at exactly the present clock is accepted; setProperty and setPropertyText rely on
  // that.
  if (clock < clock_) {
    throw HostError("a change of \"" + pin.name + "\" at clock " + std::to_string(clock) +
                    " lies before the present clock " + std::to_string(clock_));
  }
  // Written just before the event that announces it, so the module sees the old value until then.
  queueStateEvent(clock, pin, PinState::OneShot, PendingWrite{row, asTypeOf(pin, value)});
}

void Patch::setPropertyText(std::int32_t row, std::string text) {
  const PinInfo& pin = propertyPin(row);
  if (!carriesText(pin)) throw HostError("\"" + pin.name + "\" carries no text");
  if (started_) {
    setPropertyTextAt(clock_, row, std::move(text));
    return;
  }
  gui_.setText(row, std::move(text));
}

void Patch::setPropertyTextAt(std::int64_t clock, std::int32_t row, std::string text) {
  const PinInfo& pin = propertyPin(row);
  if (!carriesText(pin)) throw HostError("\"" + pin.name + "\" carries no text");
  if (clock < clock_) {
    throw HostError("a change of \"" + pin.name + "\" at clock " + std::to_string(clock) +
                    " lies before the present clock " + std::to_string(clock_));
  }
  // The queued write refers to its text by position in texts_, so entries must not be removed or
  // reordered while a write is pending. deliverDue moves the string out and leaves the slot in
  // place.
  texts_.push_back(std::move(text));
  queueStateEvent(clock, pin, PinState::OneShot,
                  PendingWrite{row, values_[static_cast<std::size_t>(row)],
                               static_cast<std::int32_t>(texts_.size() - 1)});
}

void Patch::connectInput(std::int32_t row, const InputSource* source) {
  // start() asks each source for its initial state and first change, so a source connected later
  // would miss that step. Before the start, a second call replaces the source and null disconnects
  // it.
  if (started_) throw HostError("inputs are connected before the patch starts");
  for (Input& input : inputs_) {
    if (input.row == row) {
      input.source = source;
      return;
    }
  }
  throw HostError("row " + std::to_string(row) + " is not an AudioStream input");
}

// Queues one pin state event, with the value to write when it is delivered. With a pin count
// answer of 3, DSP indexes 0 to 2 are queued, while index 3 is left out together with its write. A
// pin without a DSP index is queued only for its write.
void Patch::queueStateEvent(std::int64_t clock, const PinInfo& pin, std::int32_t state,
                            std::optional<PendingWrite> write) {
  // A pin the host did not report; a change of a pin of the GUI side alone still comes at its
  // clock.
  if (pin.dspIndex >= dsp_.pinCountAnswer() || (pin.dspIndex < 0 && !write)) return;
  // The DSP index travels as an integer inside the event's pointer field, and deliverDue converts
  // it back.
  QueuedEvent queued;
  queued.due = clock;
  queued.event =
      vorlanx::HostEvent{clockWord(clock),
                         HostEventType::PinState,
                         state,
                         0,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(pin.dspIndex)),
                         nullptr};
  queued.origin = EventOrigin::Host;
  queued.write = write;
  // fail() marks the patch as failed even when a caller's own change, made outside run(),
  // overfills the queue.
  if (!dsp_.queue().push(queued)) fail("the event queue is full");
}

void Patch::start() {
  if (started_) return;
  try {
    dsp_.setClock(clock_);
    gui_.setClock(clock_);
    dsp_.setSampleRate(settings_.announcedSampleRate.value_or(settings_.sampleRate));
    // With a block size of 512 and an announced one of 1024, the module is told 1024, but the
    // streams are prepared for 512 and no block is longer than that.
    dsp_.setBlockSize(settings_.announcedBlockSize.value_or(settings_.blockSize));
    dsp_.prepareStreams(settings_.blockSize);
    dsp_.beginStreamBlocks(clock_);
    if (settings_.passOutputs) {
      // The addresses are taken once, after prepareStreams, and every block passes these same
      // pointers to the listeners.
      for (const std::int32_t row : outputRows_) {
        outputBuffers_.push_back(dsp_.streamBuffer(pins().row(row)->dspIndex));
      }
    }
    dsp_.open();
    // Opening may already have left a fault or link values, which are handled before the GUI
    // instance is initialised.
    afterModuleCall();
    gui_.initialise(false);
    started_ = true;

    // Property changes scheduled before the start come after the start's own events (both are
    // the host's, which keep the order they are queued in); what the module queued while it
    // opened keeps its order among the module's own events.
    std::vector<QueuedEvent> scheduled;
    std::vector<QueuedEvent> queuedByModule;
    while (!dsp_.queue().empty()) {
      QueuedEvent event = dsp_.queue().pop();
      (event.origin == EventOrigin::Host ? scheduled : queuedByModule).push_back(event);
    }
    for (QueuedEvent& event : queuedByModule) dsp_.queue().push(event);
    for (const PinInfo& pin : pins().pins()) {
      if (!pin.isProperty()) continue;
      // Recorded for every property, including those of the GUI side alone and those not
      // announced.
      startProperties_.emplace_back(pin.row, values_[static_cast<std::size_t>(pin.row)]);
      if (settings_.announceStart && pin.onDspSide())
        queueStateEvent(clock_, pin, PinState::Static, std::nullopt);
    }
    for (Input& input : inputs_) {
      const std::int32_t state =
          input.source != nullptr ? input.source->initialState() : PinState::Static;
      if (settings_.announceStart)
        queueStateEvent(clock_, *pins().row(input.row), state, std::nullopt);
      input.next = input.source != nullptr ? input.source->nextChange(clock_) : StreamChange{};
    }
    // Pushed last, to follow the start events: with a default of 1 and a change to 5 scheduled at
    // the start clock, the module first hears of 1, then of 5.
    for (QueuedEvent& event : scheduled) dsp_.queue().push(event);
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void Patch::run(std::int64_t samples) {
  if (failed_) throw HostError("the patch cannot run after an earlier error");
  if (samples < 0) throw HostError("cannot run a negative number of samples");
  // Does nothing once the patch has started. run(0) therefore starts the patch without processing
  // a sample.
  start();
  const std::int64_t end = clock_ + samples;
  try {
    while (clock_ < end) {
      // The last block is cut to what remains: 1000 samples at a block size of 512 run as 512 and
      // 488.
      const auto count =
          static_cast<std::int32_t>(std::min<std::int64_t>(settings_.blockSize, end - clock_));
      runBlock(clock_, count);
    }
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void Patch::runBlock(std::int64_t start, std::int32_t count) {
  const std::int64_t end = start + count;
  dsp_.setBlock(start, settings_.blockSize);
  for (Input& input : inputs_) {
    if (input.source != nullptr) {
      input.source->render(start, dsp_.streamBuffer(input.dspIndex), count);
      // All changes within the block are queued before the event loop, which looks only at the
      // queue. The loop ends only if nextChange returns a clock later than the one it is given.
      while (input.next.clock < end) {
        queueStateEvent(input.next.clock, *pins().row(input.row), input.next.state, std::nullopt);
        input.next = input.source->nextChange(input.next.clock);
      }
    }
  }
  dsp_.beginStreamBlocks(start);

  std::int64_t position = start;
  // In a block from 0 to 512 with events at 100 and 300, the ranges 0 to 100, 100 to 300 and 300
  // to 512 are processed, with a delivery between each two. An event at 512 waits for the next
  // block.
  while (const QueuedEvent* next = dsp_.queue().peek()) {
    if (next->due >= end) break;
    // An event whose clock has already passed is delivered at the present position, so time never
    // runs backwards.
    const std::int64_t due = std::max(next->due, position);
    processRange(start, position, due);
    position = due;
    // A sleep request in that range may have dropped the event (SleepRule::HonourDroppingCalls).
    const QueuedEvent* still = dsp_.queue().peek();
    if (still == nullptr || still->due > position) continue;
    deliverDue(position);
  }
  processRange(start, position, end);
  if (!outputBuffers_.empty()) {
    for (PatchListener* listener : listeners_) {
      // The pointers lead to the stream buffers themselves, which later blocks use again, so a
      // listener must copy the samples it wants to keep.
      listener->outputsProcessed(start, count, outputBuffers_);
    }
  }
  // processRange leaves clock_ at the start of its range, so the clock still has to be moved to
  // the block's end.
  clock_ = end;
  dsp_.setClock(end);
  gui_.setClock(end);
  ++counters_.blocks;
}

void Patch::processRange(std::int64_t blockStart, std::int64_t from, std::int64_t to) {
  // Events due at the same clock leave nothing to process between them.
  if (to <= from) return;
  clock_ = from;
  dsp_.setClock(from);
  gui_.setClock(from);
  if (dsp_.sleeping() && settings_.sleepRule != SleepRule::Ignore) {
    ++counters_.skippedWhileAsleep;
    return;
  }
  // Lets sleepRequested tell a request made during this call, which counts from `to`, from one
  // made outside it.
  processingUntil_ = to;
  // The offset is relative to the block: for a block at 1000, the range 1100 to 1300 becomes
  // process(100, 200).
  dsp_.process(static_cast<std::int32_t>(from - blockStart), static_cast<std::int32_t>(to - from));
  processingUntil_ = -1;
  ++counters_.processCalls;
  afterModuleCall();
}

void Patch::deliverDue(std::int64_t at) {
  clock_ = at;
  dsp_.setClock(at);
  gui_.setClock(at);
  if (floodClock_ != at) {
    floodClock_ = at;
    floodCount_ = 0;
  }
  // Counts the events taken at one clock, dropped ones included, and starts again when the clock
  // moves. With a limit of 3 the fourth event fails. Without a limit, a module that answers each
  // event with another one due at once would hold the block here forever.
  if (++floodCount_ > settings_.maxEventsPerClock) {
    fail("the module queued more than " + std::to_string(settings_.maxEventsPerClock) +
         " events due at sample clock " + std::to_string(at));
  }

  const QueuedEvent queued = dsp_.queue().pop();
  const PinInfo* written = nullptr;
  std::string text;
  if (queued.write) {
    written = pins().row(queued.write->row);
    writeBound(written->variable, queued.write->value);
    values_[static_cast<std::size_t>(written->row)] = queued.write->value;
    if (queued.write->text >= 0)
      text = std::move(texts_[static_cast<std::size_t>(queued.write->text)]);
  }
  if (written != nullptr && !written->onDspSide()) {
    // A change of the GUI side alone: the DSP instance hears nothing of it.
    if (!listeners_.empty()) {
      // Told before setText below, which moves the text away. This branch returns without calling
      // wake(), so a sleeping DSP instance stays asleep.
      stateChanged(HostStateChange{at, written->row, -1, queued.event.int1, false, true,
                                   queued.write->value, text});
    }
    if (queued.write->text >= 0) {
      gui_.setText(written->row, std::move(text));
    } else {
      gui_.setValueBits(written->row, queued.write->value.guiBits());
    }
    gui_.pinChanged(written->row);
    return;
  }
  const bool hostState =
      queued.origin == EventOrigin::Host && queued.event.type == HostEventType::PinState;
  if (hostState) {
    // Read before wake(), so listeners learn whether this event ended a sleep.
    const bool woke = dsp_.sleeping();
    dsp_.wake();
    if (!listeners_.empty()) {
      const auto dspIndex =
          static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(queued.event.pointer));
      const PinInfo* pin = pins().dspPin(dspIndex);
      HostStateChange change{at,       pin != nullptr ? pin->row : -1,
                             dspIndex, queued.event.int1,
                             woke,     false,
                             {},       {}};
      // Start events and input changes have no write, so they are reported without a value.
      if (queued.write) {
        change.carriesValue = true;
        change.value = queued.write->value;
      }
      stateChanged(change);
    }
  }
  const bool delayedCall = isModulesDelayedCall(queued);
  // Drops calls that came due during sleep; sleepRequested drops those queued when the sleep was
  // asked for. Under Honour, delayed calls still reach the sleeping instance, and their delivery
  // here does not wake it.
  if (delayedCall && dsp_.sleeping() && settings_.sleepRule == SleepRule::HonourDroppingCalls) {
    ++counters_.droppedWhileAsleep;
    return;
  }
  dsp_.deliver(queued.event);
  ++counters_.eventsDelivered;
  if (delayedCall) ++counters_.delayedCalls;
  afterModuleCall();
  // The GUI instance hears of the change only after the DSP instance has handled it and any
  // pending link values have been passed on.
  if (written != nullptr && written->guiSide()) {
    gui_.setValueBits(written->row, queued.write->value.guiBits());
    gui_.pinChanged(written->row);
  }
}

// Runs after the DSP instance is opened, processes or receives an event. A fault noted during the
// call is thrown only now that the call has returned, and it keeps pending link values from being
// delivered.
void Patch::afterModuleCall() {
  if (auto fault = dsp_.takeFault()) fail(*fault);
  if (link_ && link_->hasPending()) link_->deliverPending();
}

// Never returns, so callers need no return after it.
void Patch::fail(const std::string& why) {
  failed_ = true;
  throw HostError(why);
}

// An exception from a listener passes through here and, during a run, marks the patch as failed;
// the noexcept hooks below swallow theirs.
void Patch::stateChanged(const HostStateChange& change) {
  for (PatchListener* listener : listeners_) listener->stateChanged(change);
}

// Called as a noexcept hook, where an escaping exception would end the program, hence the catch;
// guiWritten and sleepRequested do the same.
void Patch::pinReported(const PinReport& report) noexcept {
  try {
    for (PatchListener* listener : listeners_) listener->pinReported(report);
  } catch (...) {
  }
}

void Patch::guiWritten(const GuiWrite& write) noexcept {
  try {
    for (PatchListener* listener : listeners_) listener->guiWritten(write);
  } catch (...) {
  }
}

// Both places that drop delayed calls use this test, so they agree on which events may be dropped;
// the host's own events never match.
bool Patch::isModulesDelayedCall(const QueuedEvent& queued) noexcept {
  return queued.origin == EventOrigin::Module && queued.event.type == HostEventType::DelayedCall;
}

void Patch::sleepRequested(std::int64_t clock) noexcept {
  // Delivery takes an event out of the queue before the module sees it, so no event the module
  // holds is dropped here.
  if (settings_.sleepRule == SleepRule::HonourDroppingCalls) {
    counters_.droppedWhileAsleep += dsp_.queue().eraseIf(&isModulesDelayedCall);
  }
  try {
    // A request from a process routine takes effect once the range it was given is processed.
    const std::int64_t from = processingUntil_ >= 0 ? processingUntil_ : clock;
    for (PatchListener* listener : listeners_) listener->sleepRequested(from);
  } catch (...) {
  }
}

// Changes of the process routine are only counted; listeners are not told.
void Patch::routineChanged(std::int64_t, const void*) noexcept { ++counters_.routineChanges; }

}  // namespace vxhost
