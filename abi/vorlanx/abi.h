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

// Every call across the boundary states its contract in one tag, in one form throughout:
//   [CALLER | THREAD | WHEN]
// followed by the bounds of its arguments and what its result holds.
//   CALLER  host: the host calls the module (an export, a descriptor entry, a dispatcher opcode);
//           dsp, gui: an instance of that side calls its host through its HostCallback.
//   THREAD  any thread: nothing is shared, and calls may overlap;
//           serialised with process: on whatever thread the host chooses, never overlapping the
//             same DSP instance's process routine, event entry or dispatcher (the three share the
//             instance's fields without locks);
//           ui thread: the host's user-interface side, one call into a GUI instance at a time;
//           inside a host call: only while a host call into the same instance runs, on its thread;
//             the callback never outlives that call.
//   WHEN    where in the instance's life: any time (between makeModule and Close), before Open,
//           Open only (while the Open request runs), after Open, or last.
// Where a value the host passes can lie outside its bounds, the tag's text says what the module
// makes of it.

namespace vorlanx {

// The result word of every call across the boundary: a 32-bit integer on the shipped target.
// Some results are addresses (a pin's sample buffer, a host text, the process-record answer), so
// the word is pointer-sized to keep them intact in a 64-bit test build.
using HostResult = std::intptr_t;

static_assert(!VORLANX_ABI32 || sizeof(HostResult) == 4);

}  // namespace vorlanx
