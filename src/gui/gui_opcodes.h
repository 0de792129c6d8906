#pragma once
// Numbers of the requests a host sends through a GUI descriptor's dispatcher entry. Every request
// runs on the GUI side, on the host's user-interface thread. Numbers outside 0 to 12 do nothing
// and answer 0; so does every request below that reaches a hook the module leaves alone.

#include <cstdint>

namespace vorlanx {

struct GuiOpcode {
  // Sent once after makeModule, before any pin change. index 1: flag true, anything else: false.
  // The instance may read and write its pins here. Result 0.
  static constexpr std::int32_t Initialise = 0;
  // Sent last. The instance deletes itself; the result 1 arrives after the descriptor is gone.
  static constexpr std::int32_t Close = 1;
  // index, pointer for the instance's hook. Result 0.
  static constexpr std::int32_t Opcode2 = 2;
  // pointer, option, then {index, value} for the instance's hooks. Result 0.
  static constexpr std::int32_t Opcode3 = 3;
  static constexpr std::int32_t Opcode4 = 4;
  static constexpr std::int32_t Opcode5 = 5;
  // value before index, then pointer, for the instance's hook. Result 0.
  static constexpr std::int32_t Opcode6 = 6;
  // index = the pin-table row whose value the host has just changed (a DSP report carried over,
  // or a user's edit). The instance reads and writes pins through GuiHostOpcode. Result 0.
  static constexpr std::int32_t PinChanged = 7;
  // pointer for the instance's hooks. Result 0.
  static constexpr std::int32_t Opcode8 = 8;
  static constexpr std::int32_t Opcode9 = 9;
  // Result 1 when the instance's hook says true; the framework's hook says false.
  static constexpr std::int32_t Opcode10 = 10;
  // index for the instance's hooks. Result 0.
  static constexpr std::int32_t Opcode11 = 11;
  static constexpr std::int32_t Opcode12 = 12;
};

}  // namespace vorlanx
