#pragma once
// The module's own routine words, learned the way a host learns them: from the descriptor of an
// instance brought into each state.
//
// Naming a routine here through the glue template instead (processRoutine<&...>) would compile a
// second copy of its glue into the benchmark, one that jumps to the member function where the
// module's own copy holds the routine's body, and the linker keeps whichever copy it meets first.
// The benchmark would then time a jump that the shipped module never makes.

#include <cstdint>

#include "vorlanx/process_record.h"

namespace vorlanx::bench {

struct ModuleRoutines {
  ProcessRoutine streaming[4];  // by sampling method: Start, End, Start/End, All
  ProcessRoutine settle[4];
};

// Learned once; aborts unless the nine routines (with idleRoutine) are distinct.
const ModuleRoutines& moduleRoutines();

}  // namespace vorlanx::bench
