#pragma once
// Numbers of the host services, one set per channel. Arguments not listed are 0 or null; results
// not named are not used.

#include <cstdint>

namespace vorlanx {

// Host services a DSP instance calls through DspModuleBase::callHost. Every one is
// [dsp | inside a host call | ...]: made only while the host runs one of the instance's entries.
struct DspHostOpcode {
  // [dsp | inside a host call | after Open] index = DSP pin index, value = new PinState (the
  // module sends OneShot), pointer = sample clock of the change as a number. The host takes the
  // new value from the pin's bound variable.
  static constexpr std::int32_t SetPinState = 0;
  // [dsp | inside a host call | after Open] index = DSP pin index; the result is read as a bool.
  // Wrapped by DspPin, unused by the module.
  static constexpr std::int32_t PinQuery = 1;
  // [dsp | inside a host call | any time] Result: the current sample clock, where the host stands
  // in its stream while it processes a block or delivers an event. The one clock a module can
  // rely on: see HostEvent::time.
  static constexpr std::int32_t SampleClock = 3;
  // [dsp | inside a host call | after Open] index = DSP pin index, value and pointer from the
  // caller. Wrapped by DspPin, unused.
  static constexpr std::int32_t PinMessage = 4;
  // [dsp | inside a host call | Open only] index = DSP pin index. Result: address of the pin's
  // buffer of 32-bit float samples; the pin keeps it.
  static constexpr std::int32_t PinBuffer = 7;
  // [dsp | inside a host call | after Open] index = DSP pin index. Result: sample clock of the
  // first sample in the pin's current buffer. The current clock minus this is the position of the
  // current sample; hosts do not keep it inside the block, and the module clamps it to the
  // announced block.
  static constexpr std::int32_t BufferStartClock = 8;
  // [dsp | inside a host call | after Open] No work until the next pin change. The request takes
  // effect once the call that makes it returns: sent from a process routine, after the range that
  // call was given; from an event or a dispatcher request, before the next block. From then on the
  // host may stop calling the process routine until it delivers the next pin state change, and it
  // still delivers pin state changes and queued events. Hosts differ: some also drop the delayed
  // calls the instance queued, and those that come due while it sleeps; some ignore the request
  // and go on calling the process routine.
  static constexpr std::int32_t Sleep = 10;
  // [dsp | inside a host call | Open only] Result: number of DSP pins of the instance; the module
  // sets up at most that many, and at most DspModuleBase::MaxPins. Hosts answer 0, fewer pins
  // than the table has, or more.
  static constexpr std::int32_t PinCount = 14;
  // [dsp | inside a host call | after Open] pointer = a HostEvent, which the host copies before it
  // returns. When the host delivers a queued event is the host's: see HostEvent::time.
  static constexpr std::int32_t QueueEvent = 19;
  // [dsp | inside a host call | any time] The descriptor's currentProcess word has been changed,
  // before this call; the host reads the new routine there and calls it from then on.
  static constexpr std::int32_t ProcessChanged = 22;
};

// Host services a GUI instance calls through GuiModuleBase::callGuiHost; index = pin-table row,
// 0 <= index < the table's rows. Every one is [gui | inside a host call | after Initialise].
struct GuiHostOpcode {
  // [gui | inside a host call | after Initialise] pointer = NUL-terminated 8-bit text ("" when
  // empty, never null), which the pin takes.
  static constexpr std::int32_t SetText = 6;
  // [gui | inside a host call | after Initialise] Result: address of the pin's NUL-terminated
  // 8-bit text, owned by the host; copied at once. A null answer reads as an empty text.
  static constexpr std::int32_t GetText = 7;
  // [gui | inside a host call | after Initialise] pointer = a 32-bit cell, into which the host
  // writes all 32 bits of the pin's value. A host that writes nothing leaves the cell's 0.
  static constexpr std::int32_t GetValue = 14;
  // [gui | inside a host call | after Initialise] Integer write: value = the integer. Float write:
  // option = the float.
  static constexpr std::int32_t SetValue = 15;
  // [gui | inside a host call | after Initialise] First call: result n, the 16-bit characters the
  // text needs with its NUL, 1 <= n <= 2^31 - 1 (any other answer reads as an empty text, and no
  // second call is made). Second call: value = n, pointer = a buffer of n 16-bit characters owned
  // by the module, which the host fills; the copy stops at the first NUL or after n characters.
  static constexpr std::int32_t GetWideText = 17;
};

}  // namespace vorlanx
