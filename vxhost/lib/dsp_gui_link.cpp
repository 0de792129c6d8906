/*
 * Carries values from a module's DSP-side output pins to the GUI's input pins. findLinkEnds
 * proposes the pairs of rows, and the constructor checks the pairs it is given. pinReported then
 * only queues a report, and deliverPending later sets the value in the GUI and tells it of the
 * change, so reports made in between wait in order.
 */
#include "vxhost/lib/dsp_gui_link.h"

#include "vxhost/lib/host_error.h"

namespace vxhost {

namespace {

constexpr std::uint32_t SideBits = vorlanx::PinFlag::GuiSide | vorlanx::PinFlag::BothSides;

bool linkDspEnd(const PinInfo& pin) {
  return pin.onDspSide() && !pin.guiSide() && pin.direction == vorlanx::PinDirection::Out &&
         pin.dataType != vorlanx::PinDataType::AudioStream;
}

bool linkGuiEnd(const PinInfo& pin) {
  return !pin.onDspSide() && pin.direction == vorlanx::PinDirection::In &&
         pin.dataType != vorlanx::PinDataType::AudioStream;
}

}  // namespace

// Each DSP output takes the first free GUI input of the same data type and flags, side bits aside.
// Two outputs of one kind thus pair with the first and second matching inputs, and an output
// without a match is left out.
std::vector<LinkEnds> findLinkEnds(const PinLayout& layout) {
  std::vector<LinkEnds> ends;
  std::vector<bool> taken(static_cast<std::size_t>(layout.rowCount()), false);
  for (const PinInfo& from : layout.pins()) {
    if (!linkDspEnd(from)) continue;
    for (const PinInfo& to : layout.pins()) {
      if (taken[static_cast<std::size_t>(to.row)] || !linkGuiEnd(to) ||
          to.dataType != from.dataType || (to.flags & ~SideBits) != (from.flags & ~SideBits)) {
        continue;
      }
      taken[static_cast<std::size_t>(to.row)] = true;
      ends.push_back(LinkEnds{from.row, to.row});
      break;
    }
  }
  return ends;
}

DspGuiLink::DspGuiLink(const PinLayout& layout, GuiInstance& gui, std::vector<LinkEnds> ends)
    : gui_(gui), ends_(std::move(ends)) {
  for (const LinkEnds& link : ends_) {
    const PinInfo* from = layout.row(link.dspRow);
    const PinInfo* to = layout.row(link.guiRow);
    if (from == nullptr || !from->onDspSide()) {
      throw HostError("the DSP-to-GUI link needs a DSP-side pin at row " +
                      std::to_string(link.dspRow));
    }
    if (to == nullptr) {
      throw HostError("the DSP-to-GUI link needs a pin at row " + std::to_string(link.guiRow));
    }
    guiDataTypes_.push_back(to->dataType);
  }
  pending_.reserve(64);
  delivering_.reserve(64);
}

// One row may feed several links, so the search goes on after a match. If the queue cannot grow,
// the report is dropped, as nothing may be thrown from here.
void DspGuiLink::pinReported(const PinReport& report) noexcept {
  for (std::size_t link = 0; link < ends_.size(); ++link) {
    if (report.row != ends_[link].dspRow) continue;
    try {
      pending_.push_back(Carried{report.value, report.clock, link});
    } catch (...) {
    }
  }
}

void DspGuiLink::deliverPending() {
  // A GUI call may, through the host, lead to more reports; they wait for the next round.
  while (!pending_.empty()) {
    // Swapping lets new reports join pending_ without disturbing the loop over delivering_, and
    // both buffers keep their capacity.
    delivering_.swap(pending_);
    for (const Carried& item : delivering_) {
      const std::int32_t guiDataType = guiDataTypes_[item.link];
      const std::int32_t guiRow = ends_[item.link].guiRow;
      // The value is converted to the GUI pin's own type, since the ends given to the constructor
      // need not match.
      const PinValue atGuiEnd = guiDataType == vorlanx::PinDataType::Float
                                    ? PinValue::ofFloat(item.value.asFloat())
                                    : PinValue::ofInt(guiDataType, item.value.asInt());
      gui_.setValueBits(guiRow, atGuiEnd.guiBits());
      gui_.setCauseClock(item.clock);
      try {
        gui_.pinChanged(guiRow);
      } catch (...) {
        gui_.setCauseClock(std::nullopt);
        // The rest of this round is discarded; left in place, the next swap would put it back into
        // pending_ and deliver it again.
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
