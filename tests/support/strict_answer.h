#pragma once
// A host callback for the answers no host gives: it answers one opcode through a function of the
// test (a failing answer, an address of the test's own, a misbehaving fill) and passes every
// other call on to the host library's callback, so the rest of the instance's calls are served,
// and logged, by the library. Not a host: it keeps no state and serves nothing else. One at a time.

#include <cstdint>
#include <functional>

#include "vorlanx/host_callback.h"

namespace vorlanx::test {

class StrictAnswer {
 public:
  using Answer = std::function<HostResult(std::int32_t index, std::int32_t value, void* pointer)>;

  StrictAnswer(std::int32_t opcode, Answer answer);
  ~StrictAnswer();
  StrictAnswer(const StrictAnswer&) = delete;
  StrictAnswer& operator=(const StrictAnswer&) = delete;

  // The function to construct the framework class with.
  static HostResult VORLANX_CALL callback(void* descriptor, std::int32_t opcode, std::int32_t index,
                                          std::int32_t value, void* pointer, float option);

  // How many calls of the opcode it answered.
  int answered() const noexcept { return answered_; }

 private:
  std::int32_t opcode_;
  Answer answer_;
  int answered_ = 0;
};

}  // namespace vorlanx::test
