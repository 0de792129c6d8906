/*
 * Turns the begin and end notices of boundary calls into one flat list in order of beginning, with
 * a stack of positions for the calls still under way. A begin appends a copy and pushes its
 * position; an end pops the top, so calls must end in the reverse order of their beginning. The
 * queries scan the list and return copies, which outlast later growth or clearing of the log.
 */
#include "call_log.h"

#include <algorithm>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {

namespace {
// A position that names no call: the call began unlogged, or before the log was cleared.
constexpr std::size_t NotKept = static_cast<std::size_t>(-1);
}  // namespace

CallLog::CallLog(std::size_t reserved) {
  calls_.reserve(reserved);
  open_.reserve(16);
}

void CallLog::callBegan(const BoundaryCall& call) noexcept {
  LoggedCall logged;
  logged.kind = call.kind;
  logged.side = call.side;
  logged.descriptor = call.descriptor;
  logged.clock = call.clock;
  logged.opcode = call.opcode;
  logged.index = call.index;
  logged.value = call.value;
  logged.pointer = call.pointer;
  logged.option = call.option;
  logged.routine = call.routine;
  logged.offset = call.offset;
  logged.count = call.count;
  if (call.event != nullptr) logged.event = *call.event;
  // The side is tested before the cast: the same opcode number from the GUI side comes with a
  // descriptor of another type.
  if (call.kind == CallKind::HostCall && call.side == Side::Dsp &&
      call.opcode == vorlanx::DspHostOpcode::ProcessChanged && call.descriptor != nullptr) {
    logged.routineSeen =
        static_cast<const vorlanx::DspDescriptor*>(call.descriptor)->currentProcess;
  }
  std::size_t position = NotKept;
  // Taken before the append, so it equals the index the entry is about to get.
  logged.position = calls_.size();
  try {
    calls_.push_back(logged);
    position = calls_.size() - 1;
  } catch (...) {
    ++dropped_;
  }
  // Pushed even as NotKept, so that the end of an unkept call pops its own entry and not that of
  // the call around it.
  try {
    open_.push_back(position);
  } catch (...) {
    // Without its place on the stack the call cannot be matched with its end; it stays unended.
    if (position != NotKept) calls_.pop_back();
    ++dropped_;
  }
}

void CallLog::callEnded(const BoundaryCall& call) noexcept {
  if (open_.empty()) return;
  const std::size_t position = open_.back();
  open_.pop_back();
  if (position == NotKept || position >= calls_.size()) return;
  calls_[position].result = call.result;
  calls_[position].ended = true;
  // One past the last call made inside. If call 0 held calls 1 and 2, the size is 3 here; a call
  // with none inside gets its position plus one.
  calls_[position].end = calls_.size();
}

std::vector<LoggedCall> CallLog::hostCalls(std::optional<Side> side) const {
  std::vector<LoggedCall> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall() && (!side || logged.side == *side)) found.push_back(logged);
  }
  return found;
}

std::vector<LoggedCall> CallLog::hostCallsOf(std::int32_t opcode, std::optional<Side> side) const {
  std::vector<LoggedCall> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall() && logged.opcode == opcode && (!side || logged.side == *side)) {
      found.push_back(logged);
    }
  }
  return found;
}

std::size_t CallLog::hostCallCount(std::int32_t opcode) const noexcept {
  std::size_t count = 0;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall() && logged.opcode == opcode) ++count;
  }
  return count;
}

std::vector<std::int32_t> CallLog::hostOpcodes() const {
  std::vector<std::int32_t> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall()) found.push_back(logged.opcode);
  }
  return found;
}

std::vector<LoggedCall> CallLog::callsOf(CallKind kind, Side side) const {
  std::vector<LoggedCall> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.kind == kind && logged.side == side) found.push_back(logged);
  }
  return found;
}

std::vector<LoggedCall> CallLog::deliveriesOf(std::int32_t eventType) const {
  std::vector<LoggedCall> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.kind == CallKind::Event && logged.side == Side::Dsp && logged.event &&
        logged.event->type == eventType) {
      found.push_back(logged);
    }
  }
  return found;
}

std::vector<LoggedCall> CallLog::during(const LoggedCall& outer) const {
  const std::size_t position = outer.position;
  // The argument is a copy, so one taken before its call ended yields nothing, even if the call
  // has ended since.
  if (position >= calls_.size() || !outer.ended) return {};
  return {calls_.begin() + static_cast<std::ptrdiff_t>(position + 1),
          calls_.begin() + static_cast<std::ptrdiff_t>(std::min(outer.end, calls_.size()))};
}

// The stack keeps its depth, so ends still to come find their own entries; the dropped count is
// kept too.
void CallLog::clear() noexcept {
  calls_.clear();
  // Calls under way when the log was cleared end without a place in it.
  for (std::size_t& position : open_) position = NotKept;
}

}  // namespace vorlanx::test
