#pragma once
// The host's side of a block: for each instance, read its routine word and call what it holds.
// The module's routines and the bare ones go through copies of this same code, so the calls cost
// the same.

#include <cstddef>
#include <cstdint>

#include "vorlanx/process_record.h"

namespace vorlanx::bench {

struct CallTarget {
  const ProcessRoutine* word;  // read again before every call: a routine may have replaced it
  void* object;
};

// One call on each target with the same block. There are several identical copies, and each
// contender calls through one copy at a time: an indirect call whose target changes from pass to
// pass is mispredicted at every change, which would charge each pass for the others' targets.
enum class CallSite { Module, Bare, Empty };

template <CallSite Site>
void callEach(const CallTarget* targets, std::size_t count, std::int32_t offset,
              std::int32_t samples) noexcept;

extern template void callEach<CallSite::Module>(const CallTarget*, std::size_t, std::int32_t,
                                                std::int32_t) noexcept;
extern template void callEach<CallSite::Bare>(const CallTarget*, std::size_t, std::int32_t,
                                              std::int32_t) noexcept;
extern template void callEach<CallSite::Empty>(const CallTarget*, std::size_t, std::int32_t,
                                               std::int32_t) noexcept;

}  // namespace vorlanx::bench
