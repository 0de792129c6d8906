/*
 * Mirrors the linked integer onto "Bool" as 0 or 1 whenever the link pin changes; initialisation
 * zeroes both pins unless its flag is set.
 */
#include "sampler/threshold_sampler_gui.h"

#include "sampler/pin_table.h"

namespace vorlanx {

ThresholdSamplerGui::ThresholdSamplerGui(HostCallback callback, void* hostReserved) noexcept
    : GuiModuleBase(callback, hostReserved) {}

ThresholdSamplerGui::~ThresholdSamplerGui() = default;

void ThresholdSamplerGui::initialise(bool flag) noexcept {
  GuiModuleBase::initialise(flag);
  if (flag) return;
  guiPin(TablePin::Bool).setValueInt(0);
  guiPin(TablePin::DspToGuiIn).setValueInt(0);
}

void ThresholdSamplerGui::guiPinChanged(GuiPinRef* pin) noexcept {
  const std::int32_t linked = guiPin(TablePin::DspToGuiIn).getValueInt();
  // A null pin or another pin writes nothing; a linked 120 gives 1.
  if (pin != nullptr && pin->index == TablePin::DspToGuiIn) {
    guiPin(TablePin::Bool).setValueInt(linked != 0 ? 1 : 0);
  }
}

}  // namespace vorlanx
