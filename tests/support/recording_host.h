#pragma once
// A scripted host for unit tests: records every call an instance makes through its HostCallback,
// answers from a table or a test-supplied function, and keeps copies of what calls point to at the
// moment of the call (queued events, the descriptor's routine word at opcode 22).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "dsp/host_event.h"
#include "dsp/process_record.h"
#include "host/host_callback.h"

namespace vorlanx::test {

struct HostCall {
  void* descriptor;
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  void* pointer;
  float option;
  // Opcode 19 (DSP): a copy of the queued event, taken during the call.
  std::optional<HostEvent> event;
  // Opcode 22 (DSP): the descriptor's currentProcess word as the host found it during the call.
  std::optional<ProcessRoutine> routineSeen;

  std::intptr_t pointerAsNumber() const { return reinterpret_cast<std::intptr_t>(pointer); }
};

class RecordingHost {
 public:
  // Serves the callback for as long as it lives; one at a time.
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // The function to hand to makeModule or a base-class constructor.
  static HostResult VORLANX_CALL callback(void* descriptor, std::int32_t opcode, std::int32_t index,
                                          std::int32_t value, void* pointer, float option);

  // Fixed answers by opcode; opcodes without one answer 0.
  void answer(std::int32_t opcode, HostResult result) { answers_[opcode] = result; }
  // Replaces the table for every opcode it returns a value for.
  std::function<std::optional<HostResult>(const HostCall&)> responder;

  const std::vector<HostCall>& calls() const { return calls_; }
  std::vector<HostCall> callsOf(std::int32_t opcode) const;
  std::size_t countOf(std::int32_t opcode) const { return callsOf(opcode).size(); }
  std::vector<std::int32_t> opcodes() const;
  void clear() { calls_.clear(); }

 private:
  HostResult serve(HostCall call);

  std::map<std::int32_t, HostResult> answers_;
  std::vector<HostCall> calls_;
};

}  // namespace vorlanx::test
