#pragma once
// Carries values from the DSP side to the GUI side, as the host does for a module's DSP-to-GUI
// link: a report on the link's DSP end is read from the bound variable when it comes, and once the
// DSP call that made it has returned, the value is written into the GUI instance's value for the
// link's GUI end and announced with GUI opcode 7. GUI writes that follow carry the report's clock.

#include <cstdint>
#include <vector>

#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"

namespace vxhost {

// Pin-table rows of the two ends; this module's link is row 0 (DSP end) to row 1 (GUI end).
struct LinkEnds {
  std::int32_t dspRow = 0;
  std::int32_t guiRow = 1;
};

class DspGuiLink final : public DspEventListener {
 public:
  // Throws HostError when the DSP end has no DSP index or the GUI end is no row of the layout.
  DspGuiLink(const PinLayout& layout, GuiInstance& gui, LinkEnds ends = {});

  void pinReported(const PinReport& report) noexcept override;
  // Hands every value that came since the last call to the GUI instance, in order.
  void deliverPending();
  bool hasPending() const noexcept { return !pending_.empty(); }

  const LinkEnds& ends() const noexcept { return ends_; }
  std::uint64_t carried() const noexcept { return carried_; }

 private:
  struct Carried {
    PinValue value;
    std::int64_t clock;
  };

  GuiInstance& gui_;
  LinkEnds ends_;
  std::int32_t guiDataType_ = 0;
  std::vector<Carried> pending_;
  std::vector<Carried> delivering_;
  std::uint64_t carried_ = 0;
};

}  // namespace vxhost
