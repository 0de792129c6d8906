#include "vxhost/check/audit/call_in_progress.h"

#include "vorlanx/host_event.h"

namespace vxhost::check {

namespace {

// Written by the thread that calls the module, read by a crash handler on that thread: volatile
// is all the ordering it needs.
volatile CallInProgress running;

}  // namespace

void noteCallInProgress(const BoundaryCall* call) noexcept {
  if (call == nullptr) {
    running.running = 0;
    return;
  }
  running.running = 0;
  running.kind = static_cast<std::int32_t>(call->kind);
  running.side = static_cast<std::int32_t>(call->side);
  running.opcode = call->opcode;
  running.eventType = call->event != nullptr ? call->event->type : -1;
  running.count = call->count;
  running.clock = call->clock;
  running.running = 1;
}

CallInProgress callInProgress() noexcept {
  CallInProgress copy;
  copy.running = running.running;
  copy.kind = running.kind;
  copy.side = running.side;
  copy.opcode = running.opcode;
  copy.eventType = running.eventType;
  copy.count = running.count;
  copy.clock = running.clock;
  return copy;
}

}  // namespace vxhost::check
