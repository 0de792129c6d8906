#pragma once
// Carries values from the DSP side to the GUI side, as the host does for a module's DSP-to-GUI
// links: a report on a link's DSP end is read from the bound variable when it comes, and once the
// DSP call that made it has returned, the value is written into the GUI instance's value for the
// link's GUI end and announced with GUI opcode 7. GUI writes that follow carry the report's clock.

#include <cstdint>
#include <vector>

#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"

namespace vxhost {

// Pin-table rows of a link's two ends.
struct LinkEnds {
  std::int32_t dspRow = 0;
  std::int32_t guiRow = 1;
};

// The links a pin table describes: each a DSP-side output and a GUI-side input without a DSP
// side, of the same data type (not an audio stream) and with the same flag bits besides GuiSide
// and BothSides, paired in table order (the first such output with the first such input, and so
// on). Vorlanx's ends carry 0x30100 and 0x30500. Empty for a module without a link.
std::vector<LinkEnds> findLinkEnds(const PinLayout& layout);

class DspGuiLink final : public DspEventListener {
 public:
  // Throws HostError when a DSP end has no DSP index or a GUI end is no row of the layout.
  DspGuiLink(const PinLayout& layout, GuiInstance& gui, std::vector<LinkEnds> ends);

  void pinReported(const PinReport& report) noexcept override;
  // Hands every value that came since the last call to the GUI instance, in order.
  void deliverPending();
  bool hasPending() const noexcept { return !pending_.empty(); }

  const std::vector<LinkEnds>& ends() const noexcept { return ends_; }
  std::uint64_t carried() const noexcept { return carried_; }

 private:
  struct Carried {
    PinValue value;
    std::int64_t clock;
    std::size_t link;
  };

  GuiInstance& gui_;
  std::vector<LinkEnds> ends_;
  std::vector<std::int32_t> guiDataTypes_;
  std::vector<Carried> pending_;
  std::vector<Carried> delivering_;
  std::uint64_t carried_ = 0;
};

}  // namespace vxhost
