#include "call_pass.h"

namespace vorlanx::bench {

// Kept out of line and in a file of its own, so that no caller's knowledge of the routines can
// turn the indirect calls into anything cheaper than what a host does. Aligned alike and unrolled,
// so that the copies run the same instructions from the same positions within their cache lines;
// a loop of one indirect call is otherwise at the mercy of where it happens to lie.
template <CallSite Site>
__attribute__((noinline, aligned(64))) void callEach(const CallTarget* targets, std::size_t count,
                                                     std::int32_t offset,
                                                     std::int32_t samples) noexcept {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < count; ++i) (*targets[i].word)(targets[i].object, offset, samples);
}

template void callEach<CallSite::Module>(const CallTarget*, std::size_t, std::int32_t,
                                         std::int32_t) noexcept;
template void callEach<CallSite::Bare>(const CallTarget*, std::size_t, std::int32_t,
                                       std::int32_t) noexcept;
template void callEach<CallSite::Empty>(const CallTarget*, std::size_t, std::int32_t,
                                        std::int32_t) noexcept;

}  // namespace vorlanx::bench
