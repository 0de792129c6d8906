#include "vxhost/lib/dsp_gui_link.h"

#include "vxhost/lib/host_error.h"

namespace vxhost {

DspGuiLink::DspGuiLink(const PinLayout& layout, GuiInstance& gui, LinkEnds ends)
    : gui_(gui), ends_(ends) {
  const PinInfo* from = layout.row(ends.dspRow);
  const PinInfo* to = layout.row(ends.guiRow);
  if (from == nullptr || !from->onDspSide()) {
    throw HostError("the DSP-to-GUI link needs a DSP-side pin at row " + std::to_string(ends.dspRow));
  }
  if (to == nullptr) {
    throw HostError("the DSP-to-GUI link needs a pin at row " + std::to_string(ends.guiRow));
  }
  guiDataType_ = to->dataType;
  pending_.reserve(64);
  delivering_.reserve(64);
}

void DspGuiLink::pinReported(const PinReport& report) noexcept {
  if (report.row != ends_.dspRow) return;
  try {
    pending_.push_back(Carried{report.value, report.clock});
  } catch (...) {
  }
}

void DspGuiLink::deliverPending() {
  // A GUI call may, through the host, lead to more reports; they wait for the next round.
  while (!pending_.empty()) {
    delivering_.swap(pending_);
    for (const Carried& item : delivering_) {
      const PinValue atGuiEnd = guiDataType_ == vorlanx::PinDataType::Float
                                    ? PinValue::ofFloat(item.value.asFloat())
                                    : PinValue::ofInt(guiDataType_, item.value.asInt());
      gui_.setValueBits(ends_.guiRow, atGuiEnd.guiBits());
      gui_.setCauseClock(item.clock);
      try {
        gui_.pinChanged(ends_.guiRow);
      } catch (...) {
        gui_.setCauseClock(std::nullopt);
        delivering_.clear();
        throw;
      }
      gui_.setCauseClock(std::nullopt);
      ++carried_;
    }
    delivering_.clear();
  }
}

}  // namespace vxhost
