#pragma once
// A framework instance the test made itself with the host library's callback, adopted by the
// library: served and driven by a DspInstance or GuiInstance as a module's instance would be, with
// a log of every call across the boundary. The instance stays the test's own (Ownership::Caller)
// unless the test hands it over.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "call_log.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/pin_layout.h"

namespace vorlanx::test {

// The host callback a framework test constructs its class with.
inline HostCallback hostCallback() { return vxhost::callback_registry::callback(); }

struct HostedDsp {
  explicit HostedDsp(DspDescriptor* descriptor, vxhost::Ownership owner = vxhost::Ownership::Caller)
      : dsp(descriptor, owner) {
    dsp.setObserver(&log);
  }
  CallLog log;  // before dsp: a host-owned instance is closed, and logged, as dsp goes
  vxhost::DspInstance dsp;
};

// A pin table of one row per data type given, as the host reads it: what a GUI instance's host
// keeps its values and texts by.
inline vxhost::PinLayout layoutOf(const std::vector<std::int32_t>& dataTypes) {
  return vxhost::PinLayout::read([&](std::int32_t row, PinProperties& record) {
    if (row < 0 || static_cast<std::size_t>(row) >= dataTypes.size()) return false;
    record.direction = PinDirection::In;
    record.dataType = dataTypes[static_cast<std::size_t>(row)];
    record.name = "test pin";
    return true;
  });
}

struct HostedGui {
  explicit HostedGui(GuiDescriptor* descriptor, vxhost::Ownership owner = vxhost::Ownership::Caller)
      : gui(descriptor, owner) {
    gui.setObserver(&log);
  }
  CallLog log;
  vxhost::GuiInstance gui;
};

}  // namespace vorlanx::test
