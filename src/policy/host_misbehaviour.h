#pragma once
// The module's policy towards a host that breaks the contract of the ABI headers: every breach it
// tolerates is named here, and each instance adapts to it in a defined, harmless way. Release
// builds adapt silently. Builds that count (debug builds, and so the tests of the native and
// memcheck presets) also count, per instance and per kind, what the host did wrong, for a test or
// a debugger to read; what the module does is the same in both.

#include <cstddef>
#include <cstdint>

// 1 counts, 0 adapts silently; by default builds with assertions count and the others do not.
// Every file of a program must see the same value: it decides the size of the instances.
#ifndef VORLANX_COUNT_HOST_MISBEHAVIOUR
#ifdef NDEBUG
#define VORLANX_COUNT_HOST_MISBEHAVIOUR 0
#else
#define VORLANX_COUNT_HOST_MISBEHAVIOUR 1
#endif
#endif

namespace vorlanx {

// What a host did wrong, and how the module adapts.
enum class HostMisbehaviour : std::uint8_t {
  NullArgument,          // a null record or event where one is due: the request answers 0
  SampleRateOutOfRange,  // a sample rate that is no positive finite number: stored, the period
                         // it gives kept within 1 to 2^31 - 1 samples
  BlockSizeOutOfRange,   // an announced block size below 1: stored, used as 1
  PinCountOutOfRange,    // a pin count of 0 or less (the earlier pins stay), above MaxPins (no
                         // pins), or above the pins the table gives (only the table's are set up)
  TooFewPins,            // fewer DSP pins than the module addresses: the instance stays inert
  PinIndexOutOfRange,    // a pin state event for no pin of the instance: ignored
  UnknownDelayedCall,    // a delayed call whose routine the instance does not accept: runs nothing
  EarlyDelayedCall,      // a delayed call delivered before its due clock: put off
  UnreadableBlock,       // a block with a negative offset or count, or no input buffer: not read
  ClockOutsideBlock,     // a current clock outside the pin's block: the nearest sample is read
  NullText,              // no text where the host owes one: an empty text
  TextLengthOutOfRange,  // a text length below 1 or above 2^31 - 1: an empty text
};
inline constexpr std::size_t HostMisbehaviourKinds =
    static_cast<std::size_t>(HostMisbehaviour::TextLengthOutOfRange) + 1;

constexpr const char* hostMisbehaviourName(HostMisbehaviour what) noexcept {
  switch (what) {
    case HostMisbehaviour::NullArgument:
      return "null argument";
    case HostMisbehaviour::SampleRateOutOfRange:
      return "sample rate out of range";
    case HostMisbehaviour::BlockSizeOutOfRange:
      return "block size out of range";
    case HostMisbehaviour::PinCountOutOfRange:
      return "pin count out of range";
    case HostMisbehaviour::TooFewPins:
      return "too few pins";
    case HostMisbehaviour::PinIndexOutOfRange:
      return "pin index out of range";
    case HostMisbehaviour::UnknownDelayedCall:
      return "unknown delayed call";
    case HostMisbehaviour::EarlyDelayedCall:
      return "early delayed call";
    case HostMisbehaviour::UnreadableBlock:
      return "unreadable block";
    case HostMisbehaviour::ClockOutsideBlock:
      return "clock outside the block";
    case HostMisbehaviour::NullText:
      return "null text";
    case HostMisbehaviour::TextLengthOutOfRange:
      return "text length out of range";
  }
  return "?";
}

class HostMisbehaviourPolicy {
 public:
  static constexpr bool Counts = VORLANX_COUNT_HOST_MISBEHAVIOUR != 0;

  // Called where the module adapts. Const, and the counts mutable: counting observes the host and
  // changes nothing the module does, so the routines that only read may count too.
#if VORLANX_COUNT_HOST_MISBEHAVIOUR
  void adapt(HostMisbehaviour what) const noexcept {
    std::uint32_t& count = counts_[static_cast<std::size_t>(what)];
    if (count != UINT32_MAX) ++count;
  }
  // How often the host did `what` to this instance, up to 2^32 - 1; always 0 where nothing counts.
  std::uint32_t count(HostMisbehaviour what) const noexcept {
    return counts_[static_cast<std::size_t>(what)];
  }
#else
  void adapt(HostMisbehaviour) const noexcept {}
  std::uint32_t count(HostMisbehaviour) const noexcept { return 0; }
#endif

 private:
#if VORLANX_COUNT_HOST_MISBEHAVIOUR
  mutable std::uint32_t counts_[HostMisbehaviourKinds] = {};
#endif
};

}  // namespace vorlanx
