/*
 * Binds the shared entry templates to this module's texts and classes, leaving the checks of
 * module number, kind and memory to them.
 */
#include "entry/exports.h"

#include "entry/identity.h"
#include "entry/module_entry.h"
#include "sampler/threshold_sampler.h"
#include "sampler/threshold_sampler_gui.h"

extern "C" std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t moduleNumber, vorlanx::ModuleProperties* record) noexcept {
  return vorlanx::describeModule(moduleNumber, record, vorlanx::identity::moduleName,
                                 vorlanx::identity::aboutText);
}

extern "C" void* VORLANX_CALL makeModule(std::int32_t moduleNumber, std::int32_t kind,
                                         vorlanx::HostCallback callback,
                                         void* hostReserved) noexcept {
  // Argument order matters: the first class is built for InstanceKind::Dsp, the second for
  // InstanceKind::Gui.
  return vorlanx::makeInstance<vorlanx::ThresholdSampler, vorlanx::ThresholdSamplerGui>(
      moduleNumber, kind, callback, hostReserved);
}
