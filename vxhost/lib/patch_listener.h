#pragma once
// What a patch tells as it runs: each event once, in the order it happens, to every listener
// added to it. The patch keeps none of it; a listener that needs a history keeps its own.

#include <cstdint>
#include <string>
#include <vector>

#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

// A state event the host delivered for one of its own changes (an input or a property).
struct HostStateChange {
  std::int64_t clock = 0;
  std::int32_t row = 0;
  std::int32_t dspIndex = 0;
  std::int32_t state = 0;
  bool wokeInstance = false;  // the instance was asleep until this event
  bool carriesValue = false;  // a property change: the value written just before the event
  PinValue value;
  std::string text;  // the text of a change of a pin that carries text
};

// The hooks are called inside the module's calls (reports, sleep requests, GUI writes) or
// between them, never per sample; what a hook throws from inside a module's call is dropped.
class PatchListener {
 public:
  virtual ~PatchListener() = default;
  virtual void stateChanged(const HostStateChange&) {}
  // A report (host opcode 0).
  virtual void pinReported(const PinReport&) {}
  // A value or text the GUI instance wrote.
  virtual void guiWritten(const GuiWrite&) {}
  // Host opcode 10, holding from `from`: the end of the processed range for a request from a
  // process routine, the event's clock for one from an event.
  virtual void sleepRequested(std::int64_t /*from*/) {}
  // After every block, where the patch passes its outputs on (PatchSettings::passOutputs): the
  // block's samples of each AudioStream output, in Patch::outputRows order (null for a buffer
  // the module has none of), `frames` of them from clock `start`.
  virtual void outputsProcessed(std::int64_t /*start*/, std::int32_t /*frames*/,
                                const std::vector<const float*>& /*buffers*/) {}
};

}  // namespace vxhost
