#pragma once
// Facts about the binary interface shared by every host-visible record.

#include <cstdint>

// Records shared with the host are sequences of 32-bit words with 32-bit pointers. Their sizes and
// offsets are asserted only where pointers are 32 bits wide; a 64-bit test build keeps the same
// fields in the same order with wider pointers.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define VORLANX_ABI32 1
#else
#define VORLANX_ABI32 0
#endif

// The calling convention of every function that crosses the boundary, in either direction: the
// exports, the descriptor entries, the process routines and the host callback. The shipped target
// is 32-bit Windows, whose hosts call with __cdecl; elsewhere the platform's one convention.
#if defined(_WIN32)
#define VORLANX_CALL __cdecl
#else
#define VORLANX_CALL
#endif

namespace vorlanx {

// The result word of every call across the boundary: a 32-bit integer on the shipped target.
// Some results are addresses (a pin's sample buffer, a host text, the process-record answer), so
// the word is pointer-sized to keep them intact in a 64-bit test build.
using HostResult = std::intptr_t;

static_assert(!VORLANX_ABI32 || sizeof(HostResult) == 4);

}  // namespace vorlanx
