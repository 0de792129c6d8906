#include "call_log.h"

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
  logged.call = call;
  logged.call.event = nullptr;
  if (call.event != nullptr) logged.event = *call.event;
  if (call.kind == CallKind::HostCall && call.side == Side::Dsp &&
      call.opcode == vorlanx::DspHostOpcode::ProcessChanged && call.descriptor != nullptr) {
    const auto* descriptor = static_cast<const vorlanx::DspDescriptor*>(call.descriptor);
    logged.routineSeen = reinterpret_cast<const void*>(descriptor->currentProcess);
  }
  std::size_t position = NotKept;
  try {
    calls_.push_back(logged);
    position = calls_.size() - 1;
  } catch (...) {
    ++dropped_;
  }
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
  calls_[position].call.result = call.result;
  calls_[position].ended = true;
}

std::vector<LoggedCall> CallLog::hostCalls() const {
  std::vector<LoggedCall> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall()) found.push_back(logged);
  }
  return found;
}

std::vector<LoggedCall> CallLog::hostCallsOf(std::int32_t opcode) const {
  std::vector<LoggedCall> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall() && logged.call.opcode == opcode) found.push_back(logged);
  }
  return found;
}

std::size_t CallLog::hostCallCount(std::int32_t opcode) const noexcept {
  std::size_t count = 0;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall() && logged.call.opcode == opcode) ++count;
  }
  return count;
}

std::vector<std::int32_t> CallLog::hostOpcodes() const {
  std::vector<std::int32_t> found;
  for (const LoggedCall& logged : calls_) {
    if (logged.isHostCall()) found.push_back(logged.call.opcode);
  }
  return found;
}

void CallLog::clear() noexcept {
  calls_.clear();
  // Calls under way when the log was cleared end without a place in it.
  for (std::size_t& position : open_) position = NotKept;
}

}  // namespace vorlanx::test
