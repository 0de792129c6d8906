/*
 * Gives a check its module and finds out which sides that module has, doing the work on first
 * request and keeping the result. The two require methods ask sides(), which in turn asks
 * module(). Either can therefore end in CheckFailure when the file does not load, as well as in
 * CheckSkipped.
 */
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

CheckContext::CheckContext(std::string modulePath, std::uint64_t seed, std::string_view checkName,
                           std::int32_t moduleNumber)
    : modulePath_(std::move(modulePath)),
      moduleNumber_(moduleNumber),
      random_(Random::forCheck(seed, checkName)) {}

std::shared_ptr<const ModuleLibrary> CheckContext::module() {
  if (module_ == nullptr) {
    try {
      module_ = ModuleLibrary::load(modulePath_);
    } catch (const HostError& e) {
      throw CheckFailure(e.what());
    }
  }
  return module_;
}

const ModuleSides& CheckContext::sides() {
  // Stored only after both probes have succeeded, so a throw from either leaves it empty and the
  // next call probes again.
  if (!sides_) {
    const auto loaded = module();
    ModuleSides found;
    found.gui = makesGuiInstances(*loaded, moduleNumber_);
    const PinLayout layout = readLayout(loaded, moduleNumber_);
    // One row on the DSP side is enough; a table without rows leaves dspPins false.
    for (const PinInfo& pin : layout.pins()) found.dspPins = found.dspPins || pin.onDspSide();
    sides_ = found;
  }
  return *sides_;
}

void CheckContext::requireDspPins() {
  if (!sides().dspPins)
    throw CheckSkipped("the module has no DSP pins: its pin table has no row on the DSP side");
}

void CheckContext::requireGuiSide() {
  if (!sides().gui) {
    throw CheckSkipped("the module has no GUI side (makeModule(" + std::to_string(moduleNumber_) +
                       ", 2) makes no instance)");
  }
}

}  // namespace vxhost::check
