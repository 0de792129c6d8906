/*
 * Turns the numbers that module and host exchange into names, with one switch for each set of
 * numbers. The two opcode functions look at the side first, because each side has its own set, and
 * a number is looked up only in that set. A number without a case goes through numbered(), which
 * keeps it visible in the result, so an unknown request still gives a usable message.
 */
#include "vxhost/lib/opcode_names.h"

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_opcodes.h"

namespace vxhost {

namespace {
// The sign is kept: numbered("opcode", -1) gives "opcode -1".
std::string numbered(const char* what, std::int32_t number) {
  return std::string(what) + " " + std::to_string(number);
}
}  // namespace

std::string dispatcherOpcodeName(Side side, std::int32_t opcode) {
  using vorlanx::DspOpcode;
  using vorlanx::GuiOpcode;
  // A side other than Dsp falls through to the GUI switch below. "Close" is a name on both sides,
  // so a message that must tell them apart has to give the side as well.
  if (side == Side::Dsp) {
    switch (opcode) {
      case DspOpcode::Open:
        return "Open";
      case DspOpcode::Close:
        return "Close";
      case DspOpcode::SetSampleRate:
        return "SetSampleRate";
      case DspOpcode::SetBlockSize:
        return "SetBlockSize";
      case DspOpcode::GetPinProperties:
        return "GetPinProperties";
      case DspOpcode::GetProcessRecord:
        return "GetProcessRecord";
      default:
        return numbered("opcode", opcode);
    }
  }
  switch (opcode) {
    case GuiOpcode::Initialise:
      return "Initialise";
    case GuiOpcode::Close:
      return "Close";
    case GuiOpcode::PinChanged:
      return "PinChanged";
    default:
      return numbered("opcode", opcode);
  }
}

std::string hostOpcodeName(Side side, std::int32_t opcode) {
  using vorlanx::DspHostOpcode;
  using vorlanx::GuiHostOpcode;
  // A new host opcode needs its case in the switch of its own side; until then it shows as its
  // number.
  if (side == Side::Dsp) {
    switch (opcode) {
      case DspHostOpcode::SetPinState:
        return "SetPinState";
      case DspHostOpcode::SampleClock:
        return "SampleClock";
      case DspHostOpcode::PinBuffer:
        return "PinBuffer";
      case DspHostOpcode::BufferStartClock:
        return "BufferStartClock";
      case DspHostOpcode::Sleep:
        return "Sleep";
      case DspHostOpcode::PinCount:
        return "PinCount";
      case DspHostOpcode::QueueEvent:
        return "QueueEvent";
      case DspHostOpcode::ProcessChanged:
        return "ProcessChanged";
      default:
        return numbered("opcode", opcode);
    }
  }
  switch (opcode) {
    case GuiHostOpcode::SetText:
      return "SetText";
    case GuiHostOpcode::GetText:
      return "GetText";
    case GuiHostOpcode::GetValue:
      return "GetValue";
    case GuiHostOpcode::SetValue:
      return "SetValue";
    case GuiHostOpcode::GetWideText:
      return "GetWideText";
    default:
      return numbered("opcode", opcode);
  }
}

// Event types take no side. The fallback word is "type", so an unnamed event cannot be mistaken
// for an unnamed opcode.
std::string eventTypeName(std::int32_t type) {
  switch (type) {
    case vorlanx::HostEventType::PinState:
      return "PinState";
    case vorlanx::HostEventType::Forwarded:
      return "Forwarded";
    case vorlanx::HostEventType::DelayedCall:
      return "DelayedCall";
    default:
      return numbered("type", type);
  }
}

}  // namespace vxhost
