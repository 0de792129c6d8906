#pragma once
// The module's GUI side: copies the value arriving on "DSP 2 GUI - In" onto "Bool" as 0 or 1.

#include "gui/gui_module_base.h"

namespace vorlanx {

class ThresholdSamplerGui final : public GuiModuleBase {
 public:
  ThresholdSamplerGui(HostCallback callback, void* hostReserved) noexcept;
  ~ThresholdSamplerGui() override;

  void initialise(bool flag) noexcept override;
  void guiPinChanged(GuiPinRef* pin) noexcept override;
};

}  // namespace vorlanx
