/*
 * Puts a fresh rig for each sampling method through Streaming and then Static input, reading the
 * descriptor's current routine after each change, and keeps the resulting table for later calls.
 */
#include "module_routines.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "input_signal.h"
#include "sampler_rig.h"
#include "vorlanx/pin_properties.h"

namespace vorlanx::bench {

namespace {

ModuleRoutines learn() {
  ModuleRoutines routines{};
  for (std::int16_t method = 0; method < 4; ++method) {
    SamplerRig rig(64, inputSignal());
    rig.setMethod(method);
    rig.setVoltsState(PinState::Streaming);
    routines.streaming[method] = rig.descriptor()->currentProcess;
    rig.setVoltsState(PinState::Static);
    routines.settle[method] = rig.descriptor()->currentProcess;
  }
  std::vector<ProcessRoutine> all(std::begin(routines.streaming), std::end(routines.streaming));
  all.insert(all.end(), std::begin(routines.settle), std::end(routines.settle));
  all.push_back(&idleRoutine);
  // Sorting brings equal pointers together, so one adjacent pass finds a duplicate; std::less
  // orders even unrelated pointers, which a plain < need not.
  std::sort(all.begin(), all.end(), std::less<>());
  if (std::adjacent_find(all.begin(), all.end()) != all.end()) std::abort();
  return routines;
}

}  // namespace

const ModuleRoutines& moduleRoutines() {
  static const ModuleRoutines routines = learn();
  return routines;
}

}  // namespace vorlanx::bench
