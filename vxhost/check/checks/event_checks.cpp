// Events between host and module. Delivered to a running instance: events of types the module
// does not know, state changes of pins it does not have, and states outside the three there are;
// each is ignored or handled harmlessly, and the instance goes on running. Queued by the module:
// no chain of events due at or before the current clock that never ends, and no flood of events
// that no host could keep.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vorlanx/host_event.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/sample_clock.h"

namespace vxhost::check {

namespace {

using vorlanx::HostEvent;
using vorlanx::HostEventType;

constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();

// Puts a number into an event's pointer field. Going through intptr_t keeps the sign, so -1 fills
// the whole word with ones on a 64-bit platform as well, and the same cast back gives -1 again.
void* word(std::int64_t value) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
}

// Tallies for the closing note; each delivered event raises exactly one of them.
struct EventCounts {
  int unknownTypes = 0;
  int unknownPins = 0;
  int badStates = 0;
  int forwarded = 0;
};

// With plain set, the event carries zeros and null pointers besides its time and type, so that
// trouble can come only from the unknown type itself. Otherwise its other words are random.
HostEvent unknownType(Random& random, std::int32_t time, bool plain) {
  std::int32_t type = 0;
  // Draws again while the type is one of the three that have a meaning here. Half the draws come
  // from the list of edge values and half from all 32-bit numbers, negative ones included.
  do {
    const std::int32_t edges[] = {1, 3, 4, 5, 19, 20, 22, 23, 99, 255, 1000, -1, IntMin, IntMax};
    type = random.chance(0.5) ? random.pick(edges) : static_cast<std::int32_t>(random.bits32());
  } while (type == HostEventType::PinState || type == HostEventType::Forwarded ||
           type == HostEventType::DelayedCall);
  // The first ones carry nothing; later ones any words, pointers that point nowhere included.
  if (plain) return HostEvent{time, type, 0, 0, nullptr, nullptr};
  return HostEvent{time,
                   type,
                   static_cast<std::int32_t>(random.bits32()),
                   static_cast<std::int32_t>(random.bits32()),
                   word(static_cast<std::int32_t>(random.bits32())),
                   nullptr};
}

// The state is a valid one, 0 to 2, so only the pin index is out of place. With pins = 8, the
// valid indices are 0 to 7 and the edge values start at 8, 9 and 15. In four cases out of ten, the
// edge value gives way to a random index from pins upwards or below zero.
HostEvent unknownPin(Random& random, std::int32_t time, std::int32_t pins) {
  const std::int64_t edges[] = {pins, pins + 1, pins + 7, 1000, -1, -2, IntMin, IntMax};
  std::int64_t index = random.pick(edges);
  if (random.chance(0.4))
    index = random.chance(0.5) ? random.between(pins, IntMax) : random.between(IntMin, -1);
  return HostEvent{
      time,   HostEventType::PinState, static_cast<std::int32_t>(random.below(3)), 0, word(index),
      nullptr};
}

// The reverse of unknownPin: the index is that of a pin within the count, and the state lies
// outside 0 to 2. It needs pins to be at least 1, as there is no index below 0 to draw.
HostEvent badState(Random& random, std::int32_t time, std::int32_t pins) {
  const std::int32_t edges[] = {3, 4, -1, -2, 255, IntMin, IntMax};
  std::int32_t state = random.pick(edges);
  if (random.chance(0.4)) {
    // The random draw covers all 32-bit numbers, so the three valid states have to be thrown out.
    do {
      state = static_cast<std::int32_t>(random.bits32());
    } while (state >= 0 && state <= 2);
  }
  return HostEvent{time,
                   HostEventType::PinState,
                   state,
                   0,
                   word(random.below(static_cast<std::uint64_t>(pins))),
                   nullptr};
}

// The type is a known one, but its words are random and the pointer word is a number, not the
// address of an object.
HostEvent forwarded(Random& random, std::int32_t time) {
  return HostEvent{time,
                   HostEventType::Forwarded,
                   static_cast<std::int32_t>(random.bits32()),
                   static_cast<std::int32_t>(random.bits32()),
                   word(static_cast<std::int32_t>(random.bits32())),
                   nullptr};
}

}  // namespace

// Hands 40 rounds of 8 events, 320 in all, straight to the DSP instance and plays some blocks
// after each round, so that damage an event leaves behind can show in the processing that follows.
void runEventsCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  BoundaryAudit audit;
  Rig::Settings settings = rigSettings(context);
  settings.blockSize = static_cast<std::int32_t>(random.between(32, 1024));
  settings.inputLength = 2 * 44100;
  Rig rig(module, layout, audit, random, settings);
  // Plays four blocks first, so that the events meet an instance that is already running.
  rig.run(4 * settings.blockSize, "before the odd events");

  DspInstance& dsp = rig.patch().dsp();
  // The instance's answer may be 0 or less; raising it to 1 keeps the range from which badState
  // draws its pin index from being empty.
  const std::int32_t pins = std::max(dsp.pinCountAnswer(), 1);
  EventCounts counts;
  int delivered = 0;
  for (int round = 0; round < 40; ++round) {
    // The patch's clock is 64 bits wide while an event's time has 32, hence the conversion. It is
    // taken once a round, before the round's events are delivered.
    const std::int32_t now = clockWord(rig.patch().clock());
    for (int i = 0; i < 8; ++i) {
      // Event times anywhere: the module must not take them for its own delayed calls.
      const std::int32_t time =
          random.chance(0.5) ? now : static_cast<std::int32_t>(random.bits32());
      HostEvent event{};
      // Round 0 delivers eight plain events of unknown types, and the later rounds pick among the
      // four kinds at random. Malformed words therefore come only after the simplest case has
      // passed.
      switch (round == 0 ? 0 : random.below(4)) {
        case 0:
          event = unknownType(random, time, round == 0);
          ++counts.unknownTypes;
          break;
        case 1:
          event = unknownPin(random, time, pins);
          ++counts.unknownPins;
          break;
        case 2:
          event = badState(random, time, pins);
          ++counts.badStates;
          break;
        default:
          event = forwarded(random, time);
          ++counts.forwarded;
          break;
      }
      ++delivered;
      try {
        dsp.deliver(event);
      } catch (const HostError& e) {
        throw CheckFailure(e.what());
      }
      // Asked after every event and not once a round, so that the message names the event that led
      // to the breach, with the words it carried.
      audit.requireClean("odd event " + std::to_string(delivered) + " (type " +
                         std::to_string(event.type) + ", int1 " + std::to_string(event.int1) +
                         ", pointer word " +
                         std::to_string(reinterpret_cast<std::intptr_t>(event.pointer)) + ")");
    }
    rig.run(settings.blockSize * random.between(1, 4),
            "after round " + std::to_string(round + 1) + " of odd events");
  }
  rig.close("after the odd events");
  const int total = counts.unknownTypes + counts.unknownPins + counts.badStates + counts.forwarded;
  context.note(std::to_string(total) +
               " events delivered to a running instance: " + std::to_string(counts.unknownTypes) +
               " of unknown types, " + std::to_string(counts.unknownPins) + " for unknown pins, " +
               std::to_string(counts.badStates) + " with out-of-range states, " +
               std::to_string(counts.forwarded) + " of type 2");
}

// Makes 24 runs, three at each of eight sample rates, each with a patch and an audit of its own,
// so that nothing queued in one run carries over into the next.
void runRunawayCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  const std::vector<const PinInfo*> properties = settableProperties(layout);
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Float settings at which a period or rate computed from them degenerates.
  const float extremes[] = {0.0f,   -1.0f, 1e-9f, 1e-4f,
                            500.0f, 1e9f,  inf,   std::numeric_limits<float>::quiet_NaN()};
  // The range matters because delays turn into sample counts: half a second is 384000 samples at
  // 768 kHz but half a sample at 1 Hz, which cut to a whole number is 0 and falls on the current
  // clock.
  const double rates[] = {1, 2, 10, 100, 1000, 44100, 192000, 768000};

  std::uint64_t delivered = 0;
  std::uint64_t ownCalls = 0;
  int runs = 0;
  for (const double rate : rates) {
    for (int variant = 0; variant < 3; ++variant) {
      Rig::Settings settings = rigSettings(context);
      settings.sampleRate = static_cast<float>(rate);
      // Rounded to the nearest whole number: a draw of 2.6 gives blocks of 3 samples, and the
      // lower bound of 1 keeps a block from being empty.
      settings.blockSize = static_cast<std::int32_t>(std::lround(random.logBetween(1.0, 512.0)));
      // A fixed number of samples, whatever the rate: 20000 seconds of the module's time at 1 Hz,
      // about 26 milliseconds at 768 kHz.
      settings.inputLength = 20000;
      // The closing note quotes this limit as text, so the two must change together.
      settings.maxEventsPerClock = 1000;
      // Declared before the rig, which is handed it, so that it is destroyed after the rig.
      BoundaryAudit audit;
      Rig rig(module, layout, audit, random, settings);
      // One value serves all float properties of a run, which lets the failure message name it. It
      // is drawn at random, so 24 runs do not guarantee that each of the eight values gets its
      // turn.
      const float extreme = random.pick(extremes);
      for (const PinInfo* pin : properties) {
        rig.patch().setProperty(pin->row, pin->dataType == vorlanx::PinDataType::Float
                                              ? PinValue::ofFloat(extreme)
                                              : ordinaryValue(random, *pin));
      }
      // Counts the run while building the text: the first reads "run 1", and after the last the
      // counter holds the 24 that the note reports.
      const std::string during = "run " + std::to_string(++runs) + ": " + rig.describe() +
                                 ", float properties at " + formatFloat(extreme);
      rig.run(settings.inputLength, during);
      // Read before the patch closes, so anything delivered during the close is not in these sums.
      delivered += rig.patch().counters().eventsDelivered;
      ownCalls += rig.patch().counters().delayedCalls;
      rig.close(during);
    }
  }
  context.note(std::to_string(runs) + " runs at 1 Hz to 768 kHz with extreme float properties: " +
               std::to_string(delivered) + " events delivered, " + std::to_string(ownCalls) +
               " of them the module's own delayed calls, never more than 1000 at one clock");
}

}  // namespace vxhost::check
