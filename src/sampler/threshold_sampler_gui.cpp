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
  if (pin != nullptr && pin->index == TablePin::DspToGuiIn) {
    guiPin(TablePin::Bool).setValueInt(linked != 0 ? 1 : 0);
  }
}

bool ThresholdSamplerGui::readBool(std::int32_t tableIndex) noexcept {
  return guiPin(tableIndex).getValueInt() != 0;
}

void ThresholdSamplerGui::writeBool(std::int32_t tableIndex, std::int32_t value) noexcept {
  guiPin(tableIndex).setValueInt(value == 1 ? 1 : 0);
}

}  // namespace vorlanx
