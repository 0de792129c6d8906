/*
 * Keeps a record of the outermost module call in progress and turns that record into a phrase for
 * an error message. callBegan fills the record when no call is running and raises the depth, and
 * callEnded lowers it again, so the two must come in pairs. describeModuleCall decides first by
 * phase, then by depth, and only then by the kind of call.
 */
#include "vxhost/cli/module_call_record.h"

#include "vxhost/lib/opcode_names.h"

namespace vxhost::cli {

void ModuleCallWatch::callBegan(const BoundaryCall& call) noexcept {
  // A host call leaves the record alone, so the record still names the module call during which it
  // came.
  if (call.kind == CallKind::HostCall) {
    if (next_ != nullptr) next_->callBegan(call);
    return;
  }
  const std::int32_t depth = record_.depth;
  if (depth == 0) {
    record_.kind = static_cast<std::int32_t>(call.kind);
    record_.side = static_cast<std::int32_t>(call.side);
    record_.opcode = call.opcode;
    record_.eventType = call.event != nullptr ? call.event->type : -1;
    record_.count = call.count;
    record_.clock = call.clock;
  }
  // Raised after the fields are set, so a depth above 0 means they describe a running call. A
  // dispatch with an event inside it takes the depth 1, 2, 1, 0 while kind stays Dispatch.
  record_.depth = depth + 1;
  if (next_ != nullptr) next_->callBegan(call);
}

void ModuleCallWatch::callEnded(const BoundaryCall& call) noexcept {
  if (next_ != nullptr) next_->callEnded(call);
  const std::int32_t depth = record_.depth;
  // The test for a depth above 0 keeps an end without a beginning from taking the count negative.
  if (call.kind != CallKind::HostCall && depth > 0) record_.depth = depth - 1;
}

std::string describeModuleCall(const ModuleCallRecord& record) {
  switch (record.phase) {
    case ModuleCallRecord::NotStarted:
      return "before the module was loaded";
    case ModuleCallRecord::Loading:
      return "while it was loaded (getModuleProperties)";
    case ModuleCallRecord::MakingInstances:
      if (record.depth == 0) return "while its instances were made (makeModule)";
      break;
    case ModuleCallRecord::Finished:
      return "after the run, as the module was unloaded";
    default:
      break;
  }
  const std::string at = " at sample clock " + std::to_string(record.clock);
  // At depth 0 the other fields still hold the last outermost call, so only its clock is used.
  if (record.depth == 0) return "outside any call of the host" + at;
  const auto side = static_cast<Side>(record.side);
  const std::string instance = side == Side::Dsp ? "the DSP instance's " : "the GUI instance's ";
  switch (static_cast<CallKind>(record.kind)) {
    case CallKind::Dispatch:
      return "in " + instance + "dispatcher call " + dispatcherOpcodeName(side, record.opcode) +
             " (opcode " + std::to_string(record.opcode) + ")" + at;
    case CallKind::Event:
      return "in " + instance + "event entry (" + eventTypeName(record.eventType) + " event)" + at;
    case CallKind::Process:
      return "in " + instance + "process routine (a block of " + std::to_string(record.count) +
             " sample" + (record.count == 1 ? "" : "s") + at + ")";
    case CallKind::HostCall:
      break;
  }
  return "in a call of the host" + at;
}

}  // namespace vxhost::cli
