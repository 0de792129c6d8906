/*
 * Turns the calls across the module boundary into state per instance and holds it against the
 * sampler's promises. callBegan notes what must be known before a call takes effect, callEnded
 * what its result or filled memory shows. Around an event, eventBegan starts a Delivery,
 * dspHostCall counts what the instance does inside it, and eventEnded hands the tally to the rule
 * for that event type. Those rules open and close the single pending Period, which checkOverdue
 * tests at events and process calls. Until pin-table reads and a pin count have been seen, an
 * instance counts as inert.
 */
#include "sampler_watch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vorlanx/sample_clock.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/sample_clock.h"

namespace vorlanx::test {

using namespace vxhost;
using vorlanx::DspHostOpcode;
using vorlanx::GuiHostOpcode;
using vorlanx::HostEventType;
using vorlanx::PinDataType;
using vorlanx::PinState;

namespace {

// The sampler's rows the promises speak of, and the DSP pins an instance needs to do its work.
constexpr std::int32_t RowDspToGuiOut = 0;
constexpr std::int32_t RowDspToGuiIn = 1;
constexpr std::int32_t RowBool = 3;
constexpr std::int32_t RowCount = 9;
// DSP indices skip table rows without a DSP pin, so they are not interchangeable with the rows
// above: "Volts" is row 2 but DSP index 1, and "Sampling Method" is row 4 but DSP index 3.
constexpr std::int32_t DspIndexOut = 0;
constexpr std::int32_t DspIndexVolts = 1;
constexpr std::int32_t DspIndexMethod = 3;
constexpr std::int32_t DspPinsNeeded = 8;
// The framework refuses a pin array larger than this like a failed allocation.
constexpr std::int32_t MaxPins = 4096;

struct Row {
  std::string_view name;
  std::int32_t dataType;
};
// Names are compared character for character, so the trailing space in "Output FALSE if " is part
// of the match.
constexpr Row samplerRows[RowCount] = {
    {"DSP 2 GUI - Out", PinDataType::Bool},  {"DSP 2 GUI - In", PinDataType::Bool},
    {"Volts", PinDataType::AudioStream},     {"Bool", PinDataType::Bool},
    {"Sampling Method", PinDataType::List},  {"Sample Rate (Hz)", PinDataType::Float},
    {"Output FALSE if ", PinDataType::List}, {"Threshold (TH)", PinDataType::Float},
    {"Invert output", PinDataType::Bool},
};

void find(vxhost::check::FindingSink& sink, SamplerPromise promise, std::string text) noexcept {
  sink.find(samplerPromise(promise), std::move(text));
}

}  // namespace

bool isThresholdSampler(const ModuleIdentity& identity, const PinLayout& layout) noexcept {
  // The row count is tested before the loop indexes pins(), which keeps each row read below within
  // the layout.
  if (identity.id != "Vorlanx" || layout.rowCount() != RowCount) return false;
  for (std::int32_t row = 0; row < RowCount; ++row) {
    const PinInfo& pin = layout.pins()[static_cast<std::size_t>(row)];
    const Row& expected = samplerRows[row];
    if (pin.name != expected.name || pin.dataType != expected.dataType) return false;
  }
  return true;
}

std::unique_ptr<vxhost::check::PromiseWatch> SamplerWatch::make() {
  return std::make_unique<SamplerWatch>();
}

// Also true before the first positive pin count is answered, since pinsSetUp starts at 0.
bool SamplerWatch::Dsp::inert() const noexcept { return pinsSetUp < DspPinsNeeded; }

// Finds the instance's entry or adds one. The reference points into a vector, so it lasts only
// until another entry is added or one is erased. After an erase latest_ may name a different entry
// or none, which is why both its range and its descriptor are tested.
SamplerWatch::Dsp& SamplerWatch::dsp(const void* descriptor) {
  // Calls come in runs of one instance's: its module call and the host calls inside it.
  if (latest_ < dsp_.size() && dsp_[latest_].descriptor == descriptor) return dsp_[latest_];
  for (std::size_t i = 0; i < dsp_.size(); ++i) {
    if (dsp_[i].descriptor == descriptor) {
      latest_ = i;
      return dsp_[i];
    }
  }
  Dsp fresh;
  fresh.descriptor = descriptor;
  // Sized to the table at once, so later code can index by row and take flags.back() even if no
  // row has been read yet.
  fresh.variables.assign(RowCount, nullptr);
  fresh.flags.assign(RowCount, 0);
  dsp_.push_back(std::move(fresh));
  latest_ = dsp_.size() - 1;
  return dsp_.back();
}

SamplerWatch::Gui& SamplerWatch::gui(const void* descriptor) {
  for (Gui& g : gui_) {
    if (g.descriptor == descriptor) return g;
  }
  gui_.push_back(Gui{descriptor, {}, {}, {}});
  return gui_.back();
}

void SamplerWatch::callBegan(const BoundaryCall& call, FindingSink& sink) noexcept {
  // The override is noexcept, yet building a finding's text or adding an entry can throw. Such an
  // exception is swallowed here, at the cost of that finding, where otherwise it would end the
  // program.
  try {
    if (call.side == Side::Gui) {
      Gui& g = gui(call.descriptor);
      if (call.kind == CallKind::HostCall) {
        guiHostCall(g, call, sink);
      } else if (call.opcode == vorlanx::GuiOpcode::Initialise ||
                 call.opcode == vorlanx::GuiOpcode::PinChanged) {
        // Cleared at the start of the two calls that guiDispatchEnded judges, so a value read or
        // written during an earlier call cannot satisfy or fail the check.
        g.boolWritten.reset();
        g.linkWritten.reset();
        g.linkRead.reset();
      }
      return;
    }
    Dsp& d = dsp(call.descriptor);
    switch (call.kind) {
      case CallKind::Dispatch:
        dspDispatchBegan(d, call);
        return;
      case CallKind::Event:
        // Runs before eventBegan, which may turn streaming off: a period already late must be
        // found while the instance still counts as streaming.
        checkOverdue(d, clockWord(call.clock), sink);
        eventBegan(d, call);
        return;
      case CallKind::HostCall:
        dspHostCall(d, call, sink);
        return;
      case CallKind::Process:
        // Process calls carry the clock too, so a broken chain shows even when no further event
        // arrives.
        checkOverdue(d, clockWord(call.clock), sink);
        return;
    }
  } catch (...) {
  }
}

void SamplerWatch::callEnded(const BoundaryCall& call, FindingSink& sink) noexcept {
  try {
    if (call.side == Side::Gui) {
      Gui& g = gui(call.descriptor);
      if (call.kind == CallKind::HostCall) {
        if (call.opcode == GuiHostOpcode::GetValue && call.index == RowDspToGuiIn &&
            call.pointer != nullptr) {
          // Read when the call has ended, because the host fills the cell during it. The raw word
          // is kept, and guiDispatchEnded decides whether it counts as set.
          std::uint32_t bits = 0;
          std::memcpy(&bits, call.pointer, sizeof bits);
          g.linkRead = bits;
        }
      } else {
        guiDispatchEnded(g, call, sink);
      }
      return;
    }
    Dsp& d = dsp(call.descriptor);
    switch (call.kind) {
      case CallKind::Dispatch:
        dspDispatchEnded(d, call, sink);
        return;
      case CallKind::Event:
        eventEnded(d, sink);
        return;
      case CallKind::HostCall:
        // The count is the host's answer, so it exists only once the call is over.
        if (call.opcode == DspHostOpcode::PinCount) {
          pinCountAnswered(d, static_cast<std::int32_t>(call.result));
        }
        return;
      case CallKind::Process:
        return;
    }
  } catch (...) {
  }
}

void SamplerWatch::dspDispatchBegan(Dsp& d, const BoundaryCall& call) noexcept {
  if (call.opcode == vorlanx::DspOpcode::SetBlockSize) {
    d.announcedBlockSize = call.value;
    // A pending period keeps the largest size: going from 512 to 1024 widens its window from 1024
    // to 2048 samples, and going back to 512 does not narrow it. Periods opened later use the
    // latest size alone.
    d.period.block = std::max(d.period.block, call.value);
  }
  // An open starts afresh: a call queued before it belongs to no chain.
  if (call.opcode == vorlanx::DspOpcode::Open) {
    // voltsStreaming is left alone here, because whether the pins are rebuilt is known only when
    // the pin count is answered.
    d.streaming = false;
    d.period = Period{};
  }
}

void SamplerWatch::dspDispatchEnded(Dsp& d, const BoundaryCall& call, FindingSink& sink) {
  if (call.opcode == vorlanx::DspOpcode::Close) {
    // Erasing ends the life of the entry d refers to, so nothing may touch d afterwards. It also
    // lets a later instance at the same address start with a new entry.
    std::erase_if(dsp_, [&](const Dsp& other) { return other.descriptor == call.descriptor; });
    return;
  }
  if (call.opcode != vorlanx::DspOpcode::GetPinProperties || call.pointer == nullptr) return;
  const auto* record = static_cast<const vorlanx::PinProperties*>(call.pointer);
  // Reading beyond the table is allowed: index 9 answered with 0 passes, and only a nonzero answer
  // is reported. A negative index is ignored whatever the answer.
  if (call.index >= RowCount || call.index < 0) {
    if (call.result != 0 && call.index >= RowCount)
      find(sink, SamplerPromise::PinTable,
           "the pin table describes row " + std::to_string(call.index) + ", after its last");
    return;
  }
  if (call.result == 0 || record->variable == nullptr) {
    find(sink, SamplerPromise::PinTable,
         "row " + std::to_string(call.index) +
             " of the pin table is missing or bound to no variable");
    return;
  }
  // Kept for later calls: the variable is read when the instance reports a result, and the flags
  // decide how many pins an open sets up.
  d.variables[static_cast<std::size_t>(call.index)] = record->variable;
  d.flags[static_cast<std::size_t>(call.index)] = record->flags;
}

void SamplerWatch::pinCountAnswered(Dsp& d, std::int32_t count) noexcept {
  // An open with a count of 0 or less keeps the pins of an earlier one.
  if (count <= 0) return;
  // A positive count builds the pins afresh, so "Volts" counts as static until a state event says
  // otherwise.
  d.voltsStreaming = false;
  const auto tablePins =
      static_cast<std::int32_t>(std::count_if(d.flags.begin(), d.flags.end(), [](std::uint32_t f) {
        return vorlanx::rowHasDspPin(f);
      }));
  const std::uint32_t last = d.flags.back();
  const bool autoDuplicate =
      (last & vorlanx::PinFlag::AutoDuplicate) != 0 && vorlanx::rowHasDspPin(last);
  std::int32_t made = 0;
  // With 8 pins in the table, a count of 6 gives 6 and leaves the instance inert; a count of 10
  // gives 8, or 10 if the last row duplicates itself. A count of 5000 exceeds MaxPins and gives
  // none.
  if (count <= MaxPins) made = autoDuplicate ? count : std::min(count, tablePins);
  d.pinsSetUp = made;
}

void SamplerWatch::eventBegan(Dsp& d, const BoundaryCall& call) noexcept {
  Delivery delivery;
  delivery.active = true;
  // A null event still gets an active delivery with neither type set, so any host call made during
  // it is reported by eventEnded.
  if (call.event == nullptr) {
    d.delivery = delivery;
    return;
  }
  const vorlanx::HostEvent& event = *call.event;
  delivery.now = clockWord(call.clock);
  delivery.periodCall = event.type == HostEventType::DelayedCall;
  // Compared with the routine known before the delivery, since a call queued during it replaces
  // routineWord. Before the first queued call that word is null and nothing matches.
  delivery.chainRoutine = delivery.periodCall && !d.inert() && d.routineWord != nullptr &&
                          event.pointer == d.routineWord;
  delivery.pinState = event.type == HostEventType::PinState;
  delivery.position = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(event.pointer));
  // Followed even on an inert instance, as long as the pin exists, because the pin's state
  // outlives an open that keeps the pins.
  if (delivery.pinState && delivery.position == DspIndexVolts && delivery.position < d.pinsSetUp) {
    d.voltsStreaming = event.int1 == PinState::Streaming;
  }
  // Either pin restarts the chain, and the restart goes by the state "Volts" already holds. After
  // an open that kept a streaming "Volts", a change of method alone therefore sets streaming
  // again.
  if (delivery.pinState && !d.inert() &&
      (delivery.position == DspIndexVolts || delivery.position == DspIndexMethod)) {
    d.streaming = d.voltsStreaming;
  }
  d.delivery = delivery;
}

namespace {

// How far a clock lies past a due clock, wrapping; negative before it.
std::int32_t pastDue(std::int32_t now, std::int32_t due) noexcept {
  // With a due clock of 2147483640 and a current clock of -2147483640 the result is 16, where a
  // plain comparison would put the clock far before it.
  return vorlanx::clockDistance(due, now);
}

// The samples after its due clock a period may be judged at: a call delivered up to a block early
// is put off, by a block at most, and a host may deliver any call up to a block late. A window
// that spans the clock's whole range holds every clock.
std::optional<std::int32_t> judgementWindow(std::int32_t block) noexcept {
  // Doubled in 64 bits so that a large block cannot overflow. A block of 1024 gives 2048, and a
  // block of 0 or less is taken as 1 and gives 2.
  const std::int64_t window = 2 * std::int64_t{std::max(block, 1)};
  // The limit is 1073741823: a block of 536870911 still has a window, and one of 536870912 has
  // none.
  if (window > std::numeric_limits<std::int32_t>::max() / 2) return std::nullopt;
  return static_cast<std::int32_t>(window);
}

}  // namespace

void SamplerWatch::eventEnded(Dsp& d, FindingSink& sink) {
  const Delivery delivery = d.delivery;
  // Cleared before the rules run, so host calls made between events are not added to this tally.
  // The rules work on the copy.
  d.delivery = Delivery{};
  if (delivery.periodCall) {
    periodDelivered(d, delivery, sink);
  } else if (delivery.pinState) {
    pinStateDelivered(d, delivery, sink);
  } else if (delivery.calls > 0) {
    find(sink, SamplerPromise::UnusedDeliveriesQuiet,
         "an event of a type the module does not act on made host calls");
  }
}

// Sorts a delayed call by what it did: ignored, put off, or a judgement, which is told by a report
// on "DSP 2 GUI - Out".
void SamplerWatch::periodDelivered(Dsp& d, const Delivery& delivery, FindingSink& sink) {
  // A delivery that reads the clock and does nothing else is one the chain ignored.
  if (delivery.calls == delivery.clockReads) return;
  if (delivery.reportsOnOut == 0) {
    // Acting without a judgement: only the chain's pending call, delivered before its due clock
    // and no more than a block early, is put off, queued once more.
    const std::int32_t past = pastDue(delivery.now, d.period.due);
    // With a due clock of 5000 and a block of 1024, a call at 4000 may be put off, while one at
    // 3900 is 1100 samples early and is reported. The period is left as it was, so its judgement
    // is still measured from 5000 and not from the new queue time.
    if (!delivery.chainRoutine || !d.period.open || past >= 0 || -past > d.period.block) {
      find(sink, SamplerPromise::OnePeriodChain, "a delayed call acted outside the chain");
    } else if (delivery.queued != 1) {
      find(sink, SamplerPromise::OnePeriodChain,
           "the chain's call delivered early was not put off once");
    }
    if (delivery.sleeps > 0) d.period.mayBeDropped = true;
    return;
  }
  if (!delivery.chainRoutine) {
    find(sink, SamplerPromise::OnePeriodChain, "a delayed call acted outside the chain");
    return;
  }
  // Must come before openPeriod below: judged() measures against the old due clock and closes that
  // period, and the call queued in this step then opens the next.
  judged(d, delivery, sink);
  if (delivery.reportsOnOut != 1)
    find(sink, SamplerPromise::PeriodStepCompletes, "a period step did not report exactly once");
  if (delivery.queued > 1)
    find(sink, SamplerPromise::PeriodStepCompletes, "a period step queued more than one call");
  if (d.streaming && delivery.queued == 0) {
    find(sink, SamplerPromise::PeriodStepCompletes,
         "a period step while \"Volts\" streams did not queue its next call");
  }
  if (!d.streaming && delivery.queued != 0) {
    find(sink, SamplerPromise::PeriodStepCompletes,
         "a period step while \"Volts\" is static queued a call");
  }
  if (delivery.queued == 1) openPeriod(d, delivery);
}

void SamplerWatch::pinStateDelivered(Dsp& d, const Delivery& delivery, FindingSink& sink) {
  // Covers three cases: an inert instance, a negative position, and a position at or beyond the
  // pins set up. There is no early return, so what was queued or slept is still accounted for
  // below.
  if ((d.inert() || delivery.position < 0 || delivery.position >= d.pinsSetUp) &&
      delivery.calls > 0) {
    find(sink, SamplerPromise::UnusedDeliveriesQuiet,
         "a state change the instance cannot act on made host calls");
  }
  if (delivery.queued > 1)
    find(sink, SamplerPromise::UnusedDeliveriesQuiet, "a state change queued more than one call");
  if (delivery.queued != 1) {
    // With no single new call the pending period stands unchanged, but a request to sleep means
    // the host may drop its call, so checkOverdue no longer insists on it.
    if (delivery.sleeps > 0 && d.period.open) d.period.mayBeDropped = true;
    return;
  }
  // A restart that queues a call and reports on "DSP 2 GUI - Out" at or after the pending call's
  // due clock judged that period at once. Otherwise the call it queues starts a period, or, queued
  // before the pending call was due, stands for that period again (a host may have dropped it)
  // or for a period that ends sooner (a faster rate): the period is due at the earlier clock.
  const bool open = d.period.open;
  // Read out before judged() and openPeriod(), which both overwrite d.period.
  const std::int32_t due = d.period.due;
  const std::int32_t past = pastDue(delivery.now, due);
  if (open && delivery.reportsOnOut > 0 && past >= 0) judged(d, delivery, sink);
  const bool sameOrSooner = open && past < 0 && delivery.reportsOnOut == 0;
  const std::int32_t block = d.period.block;
  openPeriod(d, delivery);
  // If the pending call was due at 5000 and a restart at 4000 queues one for 6000, the due clock
  // goes back to 5000, so repeated restarts cannot postpone a judgement unseen. One queued for
  // 4500 keeps 4500. The larger of the two blocks sets the window.
  if (sameOrSooner && pastDue(due, d.period.due) < 0) {
    d.period.due = due;
    d.period.block = std::max(d.period.block, block);
  }
}

// Measures a judgement against the pending period and closes it. With a due clock of 5000 and a
// block of 1024, clocks 5000 to 7048 pass, 4999 is early and 7049 is late.
void SamplerWatch::judged(Dsp& d, const Delivery& delivery, FindingSink& sink) {
  if (!d.period.open) {
    find(sink, SamplerPromise::OnePeriodChain,
         "a period call judged with no period pending: a second chain");
    return;
  }
  // Under blocks of 2^29 samples and more a judgement two blocks late can read as one before its
  // due clock: the clock's range holds no window to judge it by.
  const std::optional<std::int32_t> window = judgementWindow(d.period.block);
  const std::int32_t past = pastDue(delivery.now, d.period.due);
  if (window && past < 0) {
    find(sink, SamplerPromise::OnePeriodChain,
         "a period judged " + std::to_string(-past) + " samples before its due clock");
  } else if (window && past > *window) {
    find(sink, SamplerPromise::OnePeriodChain,
         "a period judged " + std::to_string(past) + " samples after its due clock, more than " +
             std::to_string(*window));
  }
  // Closed even when the clock was wrong, so the same period is not reported again as overdue, and
  // a second judgement without a new call is seen as a second chain.
  d.period = Period{};
}

void SamplerWatch::openPeriod(Dsp& d, const Delivery& delivery) noexcept {
  // The values follow the member order of Period. A sleep anywhere in the same delivery marks the
  // new call as one the host may drop, whether it came before or after the queueing.
  d.period = Period{true, delivery.queuedTime, std::max(d.announcedBlockSize, 1),
                    delivery.sleeps > 0, false};
}

void SamplerWatch::checkOverdue(Dsp& d, std::int32_t now, FindingSink& sink) {
  // Only while "Volts" streams and nothing let the host drop the pending call must its period be
  // judged in its window.
  Period& period = d.period;
  if (!period.open || !d.streaming || period.mayBeDropped || period.overdueFound) return;
  const std::optional<std::int32_t> window = judgementWindow(period.block);
  const std::int32_t past = pastDue(now, period.due);
  if (!window || past <= *window) return;
  // Limits the finding to one for this period; otherwise it would be repeated at each later event
  // or process call until the period is replaced.
  period.overdueFound = true;
  find(sink, SamplerPromise::OnePeriodChain,
       "a period went " + std::to_string(past) +
           " samples past its due clock without its judgement: the chain broke");
}

void SamplerWatch::dspHostCall(Dsp& d, const BoundaryCall& call, FindingSink& sink) {
  Delivery& delivery = d.delivery;
  // Clock reads are counted here as well as on their own, which lets periodDelivered recognise a
  // call that did nothing else by comparing the two totals. Outside a delivery the promises are
  // still checked, but nothing is tallied.
  if (delivery.active) ++delivery.calls;
  const std::int32_t now = clockWord(call.clock);
  switch (call.opcode) {
    case DspHostOpcode::SetPinState:
      if (d.inert())
        find(sink, SamplerPromise::InertInstanceQuiet,
             "an instance without all its pins reported a pin change");
      if (call.value != PinState::OneShot)
        find(sink, SamplerPromise::ReportsOneShotNow,
             "a pin change reported with a state other than 1");
      // The clock travels in the pointer argument. It is compared at pointer width, so a negative
      // clock must arrive sign-extended: -1 has to come as -1, not as 4294967295.
      if (reinterpret_cast<std::intptr_t>(call.pointer) != now) {
        find(sink, SamplerPromise::ReportsOneShotNow,
             "a pin change reported at a clock other than the current one");
      }
      if (call.index == DspIndexOut) {
        std::uint8_t out = 0;
        // Looks into the instance's own variable at the moment of the report. It is copied as a
        // byte because a bool holding anything but 0 or 1 cannot be read as one. If the row was
        // never bound, out stays 0 and passes.
        if (void* variable = d.variables[RowDspToGuiOut]) std::memcpy(&out, variable, sizeof out);
        if (out > 1)
          find(sink, SamplerPromise::ResultIsBool, "a report leaves outValue outside {0, 1}");
        if (delivery.active) ++delivery.reportsOnOut;
      } else if (call.index < 0 || call.index >= d.pinsSetUp) {
        find(sink, SamplerPromise::ReportsOneShotNow,
             "a pin change reported on a DSP index the instance has no pin for");
      }
      return;
    case DspHostOpcode::SampleClock:
      if (delivery.active) ++delivery.clockReads;
      return;
    case DspHostOpcode::PinBuffer:
    case DspHostOpcode::BufferStartClock:
    case DspHostOpcode::PinCount:
      return;
    case DspHostOpcode::Sleep:
      if (d.inert())
        find(sink, SamplerPromise::InertInstanceQuiet,
             "an instance without all its pins asked to sleep");
      // Inside a delivery the sleep is only counted, since eventEnded has yet to settle which
      // period it touches. Outside one it can only concern the period already pending.
      if (delivery.active) {
        ++delivery.sleeps;
      } else if (d.period.open) {
        d.period.mayBeDropped = true;
      }
      return;
    case DspHostOpcode::QueueEvent: {
      if (call.pointer == nullptr) {
        find(sink, SamplerPromise::HostCalls, "an event queued without a record");
        return;
      }
      vorlanx::HostEvent event;
      std::memcpy(&event, call.pointer, sizeof event);
      if (event.type != HostEventType::DelayedCall || event.int1 != 0 || event.int2 != 0 ||
          event.next != nullptr) {
        find(sink, SamplerPromise::QueuesPlainDelayedCalls,
             "a queued event is not a plain delayed call");
      }
      if (d.inert())
        find(sink, SamplerPromise::InertInstanceQuiet,
             "an instance without all its pins queued a call");
      // Taken as unsigned, the distance needs one range test. From clock 5000, an event at 5001 is
      // 1 ahead and passes; one at 5000 gives 0 and one at 4999 gives 4294967295, and both are
      // reported.
      const auto ahead = static_cast<std::uint32_t>(vorlanx::clockDistance(now, event.time));
      if (ahead == 0 ||
          ahead > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        find(sink, SamplerPromise::QueuesPlainDelayedCalls,
             "a call queued at or before the current clock");
      }
      // Taken from every queued record, even outside a delivery, whereas a period is opened only
      // from calls tallied within one.
      d.routineWord = event.pointer;
      if (delivery.active) {
        ++delivery.queued;
        delivery.queuedTime = event.time;
      }
      return;
    }
    case DspHostOpcode::ProcessChanged:
      return;
    // The cases above are the full list of permitted opcodes, so a new host call in the module's
    // DSP side needs its own case here.
    default:
      find(sink, SamplerPromise::HostCalls,
           "DSP host opcode " + std::to_string(call.opcode) + ", which the module has no use for");
      return;
  }
}

void SamplerWatch::guiHostCall(Gui& g, const BoundaryCall& call, FindingSink& sink) {
  switch (call.opcode) {
    case GuiHostOpcode::SetText:
      if (call.pointer == nullptr)
        find(sink, SamplerPromise::HostCalls, "a text handed to the host as a null pointer");
      return;
    case GuiHostOpcode::GetValue:
      if (call.pointer == nullptr)
        find(sink, SamplerPromise::HostCalls, "a GUI pin read without a cell");
      return;
    case GuiHostOpcode::SetValue:
      if (call.index == RowBool) {
        if (call.value != 0 && call.value != 1)
          find(sink, SamplerPromise::ResultIsBool,
               "the GUI instance wrote Bool with a value other than 0 or 1");
        // A later write in the same call replaces this one, so guiDispatchEnded judges the value
        // the host is left with.
        g.boolWritten = static_cast<std::uint32_t>(call.value);
      }
      if (call.index == RowDspToGuiIn) g.linkWritten = static_cast<std::uint32_t>(call.value);
      return;
    case GuiHostOpcode::GetText:
    case GuiHostOpcode::GetWideText:
      return;
    default:
      find(sink, SamplerPromise::HostCalls,
           "GUI host opcode " + std::to_string(call.opcode) + ", which the module has no use for");
      return;
  }
}

void SamplerWatch::guiDispatchEnded(Gui& g, const BoundaryCall& call, FindingSink& sink) {
  if (call.opcode == vorlanx::GuiOpcode::Close) {
    std::erase_if(gui_, [&](const Gui& other) { return other.descriptor == call.descriptor; });
    return;
  }
  // An empty optional compares unequal to 0, so an initialisation that leaves either row unwritten
  // is reported like one that writes 1. An initialisation with index 1 is exempt.
  if (call.opcode == vorlanx::GuiOpcode::Initialise && call.index != 1 &&
      (g.boolWritten != 0u || g.linkWritten != 0u)) {
    find(sink, SamplerPromise::GuiMirrorsLink,
         "a GUI instance initialised afresh left Bool or its link input set");
  }
  // The instance must have read the link during this very call. Any nonzero word counts as set:
  // reading 255 requires Bool to be written as 1, and writing nothing fails too.
  if (call.opcode == vorlanx::GuiOpcode::PinChanged && call.index == RowDspToGuiIn &&
      (!g.linkRead || g.boolWritten != (*g.linkRead != 0 ? 1u : 0u))) {
    find(sink, SamplerPromise::GuiMirrorsLink,
         "the GUI instance did not mirror its link input onto Bool");
  }
}

void SamplerWatch::settled(const DspInstance& instance, FindingSink& sink) noexcept {
  try {
    if (instance.closed()) return;
    // Searches the entries directly instead of through dsp(), which would add one for an unknown
    // instance.
    for (const Dsp& d : dsp_) {
      if (d.descriptor != instance.descriptor() || !d.streaming) continue;
      // Both sides must agree: the watch has a period open, and the host's queue holds an event
      // carrying the chain's routine. Either one missing is reported.
      const bool pending = d.period.open && instance.queue().any([&](const QueuedEvent& queued) {
        return queued.event.pointer == d.routineWord;
      });
      if (!pending)
        find(sink, SamplerPromise::OnePeriodChain,
             "the input streams and no period call is pending: the chain broke");
    }
  } catch (...) {
  }
}

}  // namespace vorlanx::test
