/*
 * Routes the host callback, a plain function with no user argument, to the one live recorder
 * through a pointer that the constructor sets and the destructor clears. A call is first completed
 * with copies of what it points to, then stored, and last answered by the responder or, failing
 * that, the table.
 */
#include "recording_host.h"

#include <cstdlib>

#include "dsp/dsp_descriptor.h"
#include "dsp/dsp_module_base.h"
#include "host/host_opcodes.h"

namespace vorlanx::test {

namespace {
RecordingHost* active = nullptr;

bool descriptorIsDsp(const void* descriptor) {
  return descriptor != nullptr &&
         static_cast<const DspDescriptor*>(descriptor)->magic == DspDescriptor::Magic;
}
}  // namespace

RecordingHost::RecordingHost() {
  if (active != nullptr) std::abort();  // a test made two hosts at once
  active = this;
}

RecordingHost::~RecordingHost() { active = nullptr; }

HostResult VORLANX_CALL RecordingHost::callback(void* descriptor, std::int32_t opcode,
                                                std::int32_t index, std::int32_t value,
                                                void* pointer, float option) {
  if (active == nullptr) std::abort();  // an instance outlived its test's host
  return active->serve(HostCall{descriptor, opcode, index, value, pointer, option, {}, {}});
}

HostResult RecordingHost::serve(HostCall call) {
  // Only DSP descriptors carry these opcodes with these meanings; a GUI test never sends them.
  const bool dsp = descriptorIsDsp(call.descriptor);
  // The magic word is tested before the descriptor is read as a DSP one, so calls with a null or
  // other descriptor are still recorded, without the copies.
  if (dsp && call.opcode == DspHostOpcode::QueueEvent && call.pointer != nullptr) {
    call.event = *static_cast<const HostEvent*>(call.pointer);
  }
  if (dsp && call.opcode == DspHostOpcode::ProcessChanged) {
    call.routineSeen = static_cast<DspDescriptor*>(call.descriptor)->currentProcess;
  }
  calls_.push_back(call);
  // The call is stored first, so the responder finds it last in calls(). It must not use its
  // reference after a nested host call or clear(), which can move or destroy that element.
  if (responder) {
    if (auto result = responder(calls_.back())) return *result;
  }
  auto found = answers_.find(call.opcode);
  return found == answers_.end() ? 0 : found->second;
}

std::vector<HostCall> RecordingHost::callsOf(std::int32_t opcode) const {
  std::vector<HostCall> found;
  for (const HostCall& call : calls_) {
    if (call.opcode == opcode) found.push_back(call);
  }
  return found;
}

std::vector<std::int32_t> RecordingHost::opcodes() const {
  std::vector<std::int32_t> found;
  for (const HostCall& call : calls_) found.push_back(call.opcode);
  return found;
}

}  // namespace vorlanx::test
