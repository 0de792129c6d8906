#pragma once
// Numbers of the requests a host sends through a DSP descriptor's dispatcher entry. Every request
// is [host | serialised with process | ...]: on the thread the host calls from, one at a time with
// the instance's process routine and event entry. Numbers not named here (4, 5, 7, 9 to 11, 14 and
// above, negative ones) do nothing and answer 0.

#include <cstdint>

namespace vorlanx {

struct DspOpcode {
  // [host | serialised with process | once the pin table is read and rate and block size are
  // announced, before the first block] The instance asks for its pin count
  // (DspHostOpcode::PinCount), builds its pins and may change its routine
  // (DspHostOpcode::ProcessChanged). A later Open rebuilds the pins. Result 0.
  static constexpr std::int32_t Open = 0;
  // [host | serialised with process | last] The instance deletes itself; the result 1 arrives
  // after the descriptor is gone, so the host must not touch the descriptor again.
  static constexpr std::int32_t Close = 1;
  // [host | serialised with process | any time, before Open as well] option = the host's sample
  // rate in Hz; Open takes the rate set at that moment. A host may announce a rate its engine does
  // not run at. Any value is stored as given, 0, negative and NaN ones too. Result 0.
  static constexpr std::int32_t SetSampleRate = 2;
  // [host | serialised with process | any time] value = the host's block size in samples, stored
  // as given, 0 and negative ones too. It is an announcement only: a host may process in blocks
  // shorter or longer than the size it announces, and the count of each process call is that
  // block's real size. Where the module needs the announced size, it takes one below 1 as 1.
  // Result 0.
  static constexpr std::int32_t SetBlockSize = 3;
  // [host | serialised with process | any time, usually before Open] index = pin-table row,
  // pointer = a PinProperties the host owns. Sent row by row from 0 until the answer is 0. The row
  // writes only the words it describes. Result 1 for a row of the table, else 0 (a negative row,
  // one past the table, or a null pointer).
  static constexpr std::int32_t GetPinProperties = 6;
  // [host | serialised with process | any time] index = a number the host chooses; reaches the
  // instance's hooks, which do nothing in the framework. Result 0.
  static constexpr std::int32_t Opcode8 = 8;
  // [host | serialised with process | any time] value, index, pointer for the instance's hook,
  // which does nothing in the framework. Result 0.
  static constexpr std::int32_t Opcode12 = 12;
  // [host | serialised with process | any time] Sent when the host wants the address of the
  // instance's ProcessRecord. Result: the address of a ProcessRecordInfo owned by the instance,
  // readable after the request returns, until the next request or Close.
  static constexpr std::int32_t GetProcessRecord = 13;
};

}  // namespace vorlanx
