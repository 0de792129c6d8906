#pragma once
// Numbers of the requests a host sends through a DSP descriptor's dispatcher entry. Every request
// runs on the DSP side, on the thread the host calls from, one at a time with the instance's
// process routine and event entry. Numbers not named here (4, 5, 7, 9 to 11, 14 and above,
// negative ones) do nothing and answer 0.

#include <cstdint>

namespace vorlanx {

struct DspOpcode {
  // Sent once the host has read the pin table and announced rate and block size, before the first
  // block. The instance asks for its pin count (DspHostOpcode::PinCount), builds its pins and may
  // change its routine (DspHostOpcode::ProcessChanged). A later Open rebuilds the pins. Result 0.
  static constexpr std::int32_t Open = 0;
  // Sent last. The instance deletes itself; the result 1 arrives after the descriptor is gone, so
  // the host must not touch the descriptor again.
  static constexpr std::int32_t Close = 1;
  // option = the host's sample rate in Hz. Sent at any time, before Open as well; stored as given.
  // Result 0.
  static constexpr std::int32_t SetSampleRate = 2;
  // value = the host's block size in samples. Sent at any time; stored as given. Result 0.
  static constexpr std::int32_t SetBlockSize = 3;
  // index = pin-table row, pointer = a PinProperties the host owns. Sent row by row from 0 until
  // the answer is 0, usually before Open. The row writes only the words it describes. Result 1 for
  // a row of the table, else 0.
  static constexpr std::int32_t GetPinProperties = 6;
  // index = a number the host chooses; reaches the instance's hooks, which do nothing in the
  // framework. Result 0.
  static constexpr std::int32_t Opcode8 = 8;
  // value, index, pointer for the instance's hook, which does nothing in the framework. Result 0.
  static constexpr std::int32_t Opcode12 = 12;
  // Sent when the host wants the address of the instance's ProcessRecord. Result: the address of
  // a ProcessRecordInfo owned by the instance, readable after the request returns.
  static constexpr std::int32_t GetProcessRecord = 13;
};

}  // namespace vorlanx
