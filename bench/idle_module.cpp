// A module that does nothing, for the host-level benchmark: the same exports and the same nine
// pins as the real module, so a host wires and drives it exactly alike, but its DSP instance
// keeps idleRoutine for every block and ignores every pin change. The host's cost is what it
// measures; the real module's run minus this one is the module's own cost.

#include <iterator>

#include "dsp/dsp_module_base.h"
#include "entry/exports.h"
#include "entry/module_entry.h"
#include "sampler/pin_table.h"
#include "sampler/threshold_sampler_gui.h"

namespace vorlanx::bench {
namespace {

constexpr char idleModuleName[] = "Vorlanx idle";
constexpr char idleAboutText[] = "Does nothing; the baseline of the host-level benchmark.";

class IdleSampler final : public DspModuleBase {
 public:
  using DspModuleBase::DspModuleBase;

  bool getPinProperties(std::int32_t index, PinProperties* out) noexcept override {
    if (out == nullptr || static_cast<std::uint32_t>(index) >= std::size(pinRows)) return false;
    describePin(pinRows[index], &variables_[index], *out);
    return true;
  }

 private:
  // Wide enough for every pin's value, a buffer address included.
  union Variable {
    void* pointer;
    float number;
    std::int16_t item;
    std::uint8_t flag;
  };
  Variable variables_[TablePin::Count] = {};
};

}  // namespace
}  // namespace vorlanx::bench

extern "C" std::int32_t getModuleProperties(std::int32_t moduleNumber,
                                            vorlanx::ModuleProperties* record) noexcept {
  return vorlanx::describeModule(moduleNumber, record, vorlanx::bench::idleModuleName,
                                 vorlanx::bench::idleAboutText);
}

extern "C" void* makeModule(std::int32_t moduleNumber, std::int32_t kind,
                            vorlanx::HostCallback callback, void* hostReserved) noexcept {
  return vorlanx::makeInstance<vorlanx::bench::IdleSampler, vorlanx::ThresholdSamplerGui>(
      moduleNumber, kind, callback, hostReserved);
}
