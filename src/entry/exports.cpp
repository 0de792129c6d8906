#include "entry/exports.h"

#include <new>

#include "entry/identity.h"
#include "sampler/threshold_sampler.h"
#include "sampler/threshold_sampler_gui.h"

namespace {
constexpr std::int32_t DspKind = 1;
constexpr std::int32_t GuiKind = 2;
}  // namespace

extern "C" std::int32_t getModuleProperties(std::int32_t moduleNumber,
                                            vorlanx::ModuleProperties* record) noexcept {
  if (moduleNumber != 0 || record == nullptr) return 0;
  record->moduleName = vorlanx::identity::moduleName;
  record->moduleId = vorlanx::identity::moduleName;
  record->aboutText = vorlanx::identity::aboutText;
  record->word12 = 64;
  record->word20 = 2230;
  return 1;
}

extern "C" void* makeModule(std::int32_t moduleNumber, std::int32_t kind,
                            vorlanx::HostCallback callback, void* hostReserved) noexcept {
  if (moduleNumber != 0) return nullptr;
  if (kind == DspKind) {
    auto* instance = new (std::nothrow) vorlanx::ThresholdSampler(callback, hostReserved);
    return instance != nullptr ? instance->descriptor() : nullptr;
  }
  if (kind == GuiKind) {
    auto* instance = new (std::nothrow) vorlanx::ThresholdSamplerGui(callback, hostReserved);
    return instance != nullptr ? instance->descriptor() : nullptr;
  }
  return nullptr;
}
