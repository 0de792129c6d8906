/*
 * Turns boundary calls into lines of text. callBegan() writes out any line still held back and,
 * for a call into the module, composes a new one and holds it in pending_; callEnded() completes
 * that line with the result, or writes a closing line if a nested call has flushed it meanwhile.
 * Host calls are described whole when they end, since only then is the answer known. Begin and end
 * must come in properly nested pairs, because depth_ and pending_ are shared by all calls.
 */
#include "vxhost/lib/text_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/module_text.h"
#include "vxhost/lib/opcode_names.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {

using vorlanx::DspHostOpcode;
using vorlanx::DspOpcode;
using vorlanx::GuiHostOpcode;
using vorlanx::GuiOpcode;
using vorlanx::HostEventType;

namespace {

std::string hex(const void* address) {
  char text[32];
  // The # flag adds 0x except for zero, so a null pointer prints as plain 0.
  std::snprintf(text, sizeof text, "%#" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
  return text;
}

std::string hex(vorlanx::HostResult value) { return hex(reinterpret_cast<const void*>(value)); }

std::string sideName(Side side) { return side == Side::Dsp ? "dsp" : "gui"; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A module's text as far as it can be read, and what is wrong with it where it is not whole.
std::string quotedModuleText(const void* text) {
  const ModuleText read = readModuleText(static_cast<const char*>(text));
  // The problem stands outside the quotes, so it cannot be mistaken for part of the module's text.
  return quoted(read.text) + (read.complete() ? "" : " (" + read.problem() + ")");
}

}  // namespace

// Without a layout, or for an index it does not know, only the number is shown, as in: pin 3.
std::string TextTrace::dspPinName(std::int32_t dspIndex) const {
  std::string text = "pin " + std::to_string(dspIndex);
  if (layout_ != nullptr) {
    if (const PinInfo* pin = layout_->dspPin(dspIndex)) text += " " + quoted(pin->name);
  }
  return text;
}

std::string TextTrace::rowName(std::int32_t row) const {
  std::string text = "row " + std::to_string(row);
  if (layout_ != nullptr) {
    if (const PinInfo* pin = layout_->row(row)) text += " " + quoted(pin->name);
  }
  return text;
}

// Numbers routines by first appearance, so that switching back and forth can be followed by eye:
// addresses A, B, A give routine#1, routine#2, routine#1. The numbers hold for the life of the
// trace, and null takes none.
std::string TextTrace::routineName(const void* routine) {
  if (routine == nullptr) return "no routine";
  std::size_t number = 0;
  while (number < routines_.size() && routines_[number] != routine) ++number;
  if (number == routines_.size()) routines_.push_back(routine);
  return "routine#" + std::to_string(number + 1) + " (" + hex(routine) + ")";
}

// Composes the opening line from what is known before the module runs; the result is added later
// by callEnded(). Opcodes without a form of their own fall through to the raw arguments at the
// end.
std::string TextTrace::describeBegin(const BoundaryCall& call) {
  const std::string arrow = "host>" + sideName(call.side) + "  ";
  switch (call.kind) {
    case CallKind::Process:
      return arrow + "process " + routineName(call.routine) +
             " offset=" + std::to_string(call.offset) + " count=" + std::to_string(call.count);
    case CallKind::Event: {
      // A call of kind Event must carry its event; there is no null check here.
      const vorlanx::HostEvent& e = *call.event;
      std::string text =
          arrow + "event " + eventTypeName(e.type) + " time=" + std::to_string(e.time);
      if (e.type == HostEventType::PinState) {
        // For this event type the pointer field holds the DSP index itself, not an address.
        text += " " +
                dspPinName(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(e.pointer))) +
                " state=" + stateName(e.int1);
      } else if (e.type == HostEventType::DelayedCall) {
        text += " routine=" + hex(e.pointer);
      } else {
        text += " int1=" + std::to_string(e.int1) + " int2=" + std::to_string(e.int2) +
                " pointer=" + hex(e.pointer);
      }
      return text;
    }
    case CallKind::Dispatch:
    // callBegan() returns before describing a host call, so in practice only dispatcher calls go
    // on from here.
    case CallKind::HostCall:
      break;
  }
  std::string text = arrow + dispatcherOpcodeName(call.side, call.opcode);
  if (call.side == Side::Dsp) {
    switch (call.opcode) {
      case DspOpcode::Open:
      case DspOpcode::Close:
      case DspOpcode::GetProcessRecord:
        return text;
      case DspOpcode::SetSampleRate:
        return text + " rate=" + formatFloat(call.option);
      case DspOpcode::SetBlockSize:
        return text + " size=" + std::to_string(call.value);
      case DspOpcode::GetPinProperties:
        return text + " row=" + std::to_string(call.index);
      default:
        break;
    }
  } else {
    switch (call.opcode) {
      case GuiOpcode::Initialise:
        return text + " flag=" + (call.index == 1 ? "true" : "false");
      case GuiOpcode::Close:
        return text;
      case GuiOpcode::PinChanged:
        return text + " " + rowName(call.index);
      default:
        break;
    }
  }
  return text + " index=" + std::to_string(call.index) + " value=" + std::to_string(call.value) +
         " pointer=" + hex(call.pointer) + " option=" + formatFloat(call.option);
}

// An empty answer means there is nothing to show, which also keeps callEnded() from writing a
// closing line; process and event calls always end that way.
std::string TextTrace::describeResult(const BoundaryCall& call) {
  if (call.kind != CallKind::Dispatch) return {};
  if (call.side == Side::Dsp && call.opcode == DspOpcode::GetPinProperties && call.result != 0 &&
      call.pointer != nullptr) {
    // The record is read only now because the module fills it during the call. A zero result skips
    // this and prints as a number.
    const auto* record = static_cast<const vorlanx::PinProperties*>(call.pointer);
    return " -> 1 " + quotedModuleText(record->name);
  }
  if (call.side == Side::Dsp && call.opcode == DspOpcode::GetProcessRecord)
    return " -> " + hex(call.result);
  return " -> " + std::to_string(call.result);
}

// Runs after the host has answered, so call.result and any memory the host wrote can be shown on
// the same line.
std::string TextTrace::describeHostCall(const BoundaryCall& call) {
  std::string text = sideName(call.side) + ">host  " + hostOpcodeName(call.side, call.opcode);
  const std::string result = std::to_string(call.result);
  if (call.side == Side::Dsp) {
    switch (call.opcode) {
      case DspHostOpcode::SetPinState: {
        // This is the module's own 32-bit word, which may differ from the absolute clock at the
        // start of the line once that has passed 2^31 - 1.
        text += " " + dspPinName(call.index) + " state=" + stateName(call.value) + " clock=" +
                std::to_string(
                    static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(call.pointer)));
        if (layout_ != nullptr) {
          if (const PinInfo* pin = layout_->dspPin(call.index)) {
            if (hasValueWidth(pin->dataType)) {
              // The bound variable is read as the call ends, after the listeners have had the
              // report.
              text += " value=" + formatPinValue(*pin, readBound(pin->variable, pin->dataType));
            }
          }
        }
        return text;
      }
      case DspHostOpcode::SampleClock:
      case DspHostOpcode::PinCount:
        return text + " -> " + result;
      case DspHostOpcode::PinBuffer:
        return text + " " + dspPinName(call.index) + " -> " + hex(call.result);
      case DspHostOpcode::BufferStartClock:
        return text + " " + dspPinName(call.index) + " -> " + result;
      case DspHostOpcode::Sleep:
        return text;
      case DspHostOpcode::QueueEvent: {
        if (call.event == nullptr) return text + " (no event) -> " + result;
        // The time shown is the one the module asked for, not the due time the host worked out.
        const vorlanx::HostEvent& e = *call.event;
        text += " " + eventTypeName(e.type) + " time=" + std::to_string(e.time);
        if (e.type == HostEventType::DelayedCall) {
          text += " routine=" + hex(e.pointer);
        } else {
          text += " int1=" + std::to_string(e.int1) + " int2=" + std::to_string(e.int2) +
                  " pointer=" + hex(e.pointer);
        }
        return text + " -> " + result;
      }
      case DspHostOpcode::ProcessChanged: {
        // The call's arguments do not name the routine; it is taken from the descriptor, as the
        // host does when it serves this opcode.
        const auto* descriptor = static_cast<const vorlanx::DspDescriptor*>(call.descriptor);
        return text + " " +
               routineName(descriptor != nullptr
                               ? reinterpret_cast<const void*>(descriptor->currentProcess)
                               : nullptr);
      }
      default:
        break;
    }
  } else {
    switch (call.opcode) {
      case GuiHostOpcode::GetValue: {
        // The value is taken from the memory at the pointer, not from the result. Its 32 bits
        // print as an integer whatever the pin's type, so a float 1.0 shows as 1065353216; a null
        // pointer shows as 0.
        std::uint32_t bits = 0;
        if (call.pointer != nullptr) std::memcpy(&bits, call.pointer, sizeof bits);
        return text + " " + rowName(call.index) + " -> " +
               std::to_string(static_cast<std::int32_t>(bits));
      }
      case GuiHostOpcode::SetValue:
        // The option is left out when it is zero, to keep the usual line short.
        return text + " " + rowName(call.index) + " value=" + std::to_string(call.value) +
               (call.option != 0.0f ? " option=" + formatFloat(call.option) : std::string());
      case GuiHostOpcode::SetText:
        return text + " " + rowName(call.index) + " text=" + quotedModuleText(call.pointer);
      case GuiHostOpcode::GetText:
        // Here the result is itself the address of the text.
        return text + " " + rowName(call.index) + " -> " +
               quotedModuleText(reinterpret_cast<const void*>(call.result));
      case GuiHostOpcode::GetWideText:
        // Only the numeric result is shown, not the wide text.
        return text + " " + rowName(call.index) + " value=" + std::to_string(call.value) + " -> " +
               result;
      default:
        break;
    }
  }
  return text + " index=" + std::to_string(call.index) + " value=" + std::to_string(call.value) +
         " pointer=" + hex(call.pointer) + " option=" + formatFloat(call.option) + " -> " + result;
}

void TextTrace::emit(const BoundaryCall& call, const std::string& text) {
  char clock[32];
  // Ten columns keep lines aligned; a longer clock widens its line and is not cut.
  std::snprintf(clock, sizeof clock, "[%10lld] ", static_cast<long long>(call.clock));
  out_ << clock << std::string(static_cast<std::size_t>(depth_) * 2, ' ') << text << '\n';
}

// Writes the opening line without a result, so that the lines of nested calls come below it.
void TextTrace::flushPending() {
  if (pending_.empty()) return;
  out_ << pending_ << '\n';
  pending_.clear();
}

void TextTrace::callBegan(const BoundaryCall& call) noexcept {
  try {
    // Any call that begins, host calls included, proves that the held call has something nested in
    // it.
    flushPending();
    if (call.kind == CallKind::HostCall) return;
    char clock[32];
    std::snprintf(clock, sizeof clock, "[%10lld] ", static_cast<long long>(call.clock));
    pending_ = clock + std::string(static_cast<std::size_t>(depth_) * 2, ' ') + describeBegin(call);
    // Raised only after the line is composed, so the call itself stands at its caller's depth and
    // what it makes stands two spaces further in.
    ++depth_;
  } catch (...) {
  }
}

void TextTrace::callEnded(const BoundaryCall& call) noexcept {
  try {
    if (call.kind == CallKind::HostCall) {
      emit(call, describeHostCall(call));
      return;
    }
    // Lowered before anything is written, so a closing line is indented like its opening line.
    --depth_;
    const std::string result = describeResult(call);
    // A line still held means nothing was nested in this call, so the result fits on it.
    if (!pending_.empty()) {
      out_ << pending_ << result << '\n';
      // If the result is empty, the nested lines simply end and no closing line follows.
      pending_.clear();
    } else if (!result.empty()) {
      emit(call, "host>" + sideName(call.side) + "  " +
                     dispatcherOpcodeName(call.side, call.opcode) + result);
    }
  } catch (...) {
  }
}

}  // namespace vxhost
