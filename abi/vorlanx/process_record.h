#pragma once
// The per-block routine a DSP instance hands the host, and the record that names it.

#include <cstddef>
#include <cstdint>

#include "vorlanx/abi.h"

namespace vorlanx {

extern "C" {
// [host | serialised with process | after Open] Called once per block, directly from the
// descriptor's currentProcess word, as it reads after the latest DspHostOpcode::ProcessChanged.
// object: the descriptor's object word (the instance). offset: index of the block's first sample
// in the pins' buffers, offset >= 0. count: the number of samples in the block, count >= 0, which
// need not be the announced block size. A block with a negative offset or count, or without an
// input buffer, holds no samples: nothing is read from it.
typedef void(VORLANX_CALL* ProcessRoutine)(void* object, std::int32_t offset, std::int32_t count);
}

// The current routine and three extra words whose meaning belongs to the host. The host may learn
// the record's address (DSP dispatcher opcode 13), so its layout is shared.
struct ProcessRecord {
  ProcessRoutine routine;
  std::int32_t extra[3];
};

// The answer to DSP dispatcher opcode 13. Owned by the instance and refilled at every request; it
// stays readable after the request returns.
struct ProcessRecordInfo {
  std::int32_t kind;        // 1
  std::int32_t recordSize;  // 16, the size of a ProcessRecord on the shipped target
  ProcessRecord* record;    // the asking instance's current record
  std::int32_t reserved;    // 0
};

#if VORLANX_ABI32
static_assert(sizeof(ProcessRecord) == 16);
static_assert(offsetof(ProcessRecord, routine) == 0);
static_assert(offsetof(ProcessRecord, extra) == 4);
static_assert(sizeof(ProcessRecordInfo) == 16);
static_assert(offsetof(ProcessRecordInfo, recordSize) == 4);
static_assert(offsetof(ProcessRecordInfo, record) == 8);
static_assert(offsetof(ProcessRecordInfo, reserved) == 12);
#endif

}  // namespace vorlanx
