#pragma once
// Numbers of the requests a host sends through a GUI descriptor's dispatcher entry. Every request
// is [host | ui thread | ...]: on the host's user-interface side, one at a time per instance.
// Numbers outside 0 to 12 do nothing and answer 0; so does every request below that reaches a
// hook the module leaves alone.

#include <cstdint>

namespace vorlanx {

struct GuiOpcode {
  // [host | ui thread | once, after makeModule, before any pin change] index 1: flag true,
  // anything else: false. The instance may read and write its pins here. Result 0.
  static constexpr std::int32_t Initialise = 0;
  // [host | ui thread | last] The instance deletes itself; the result 1 arrives after the
  // descriptor is gone.
  static constexpr std::int32_t Close = 1;
  // [host | ui thread | any time] index, pointer for the instance's hook. Result 0.
  static constexpr std::int32_t Opcode2 = 2;
  // [host | ui thread | any time] pointer, option, then {index, value} for the instance's hooks.
  // Result 0.
  static constexpr std::int32_t Opcode3 = 3;
  static constexpr std::int32_t Opcode4 = 4;
  static constexpr std::int32_t Opcode5 = 5;
  // [host | ui thread | any time] value before index, then pointer, for the instance's hook.
  // Result 0.
  static constexpr std::int32_t Opcode6 = 6;
  // [host | ui thread | after Initialise] index = the pin-table row whose value the host has just
  // changed (a DSP report carried over, or a user's edit); any number, a row the instance does not
  // watch changes nothing. The instance reads and writes pins through GuiHostOpcode. Result 0.
  static constexpr std::int32_t PinChanged = 7;
  // [host | ui thread | any time] pointer for the instance's hooks. Result 0.
  static constexpr std::int32_t Opcode8 = 8;
  static constexpr std::int32_t Opcode9 = 9;
  // [host | ui thread | any time] Result 1 when the instance's hook says true; the framework's
  // hook says false.
  static constexpr std::int32_t Opcode10 = 10;
  // [host | ui thread | any time] index for the instance's hooks. Result 0.
  static constexpr std::int32_t Opcode11 = 11;
  static constexpr std::int32_t Opcode12 = 12;
};

}  // namespace vorlanx
