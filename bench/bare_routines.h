#pragma once
// The limits: the work each process routine cannot avoid, written as bare routines and called the
// same way as the module's, through a routine word. Anything a module routine costs beyond its
// bare routine is overhead of the module's own making.

#include <cstdint>

#include "vorlanx/host_callback.h"
#include "vorlanx/process_record.h"

namespace vorlanx::bench {

// The state a bare routine works on, behind the word the host calls through. The benchmark
// places each one so that the word lies where a module instance keeps its descriptor's.
struct BareInstance {
  ProcessRoutine word;
  HostCallback host;
  const float* buffer;
  float start;
  float end;
  double sum;
  std::int32_t countdown;
  std::uint8_t idle;
  void* descriptor;  // what the host knows the instance by, passed first in every host call
};

extern "C" {
// Nothing: the cost of the call itself.
void VORLANX_CALL bareEmpty(void* object, std::int32_t offset, std::int32_t count) noexcept;
// One load and one store: the block's last sample kept.
void VORLANX_CALL bareKeepLast(void* object, std::int32_t offset, std::int32_t count) noexcept;
// The serial double sum of the block into the kept sum.
void VORLANX_CALL bareSerialSum(void* object, std::int32_t offset, std::int32_t count) noexcept;
// The first sample kept, then a switch to bareEmpty that the host is told of.
void VORLANX_CALL bareKeepFirstAndSwitch(void* object, std::int32_t offset,
                                         std::int32_t count) noexcept;
// First and last sample kept, then a switch to bareKeepLast that the host is told of.
void VORLANX_CALL bareKeepBothAndSwitch(void* object, std::int32_t offset,
                                        std::int32_t count) noexcept;
// Marked idle, then the sleep request.
void VORLANX_CALL bareSleep(void* object, std::int32_t offset, std::int32_t count) noexcept;
// The last sample kept and the countdown counted; when it runs out, idle and the sleep request.
void VORLANX_CALL bareCountdownKeepLast(void* object, std::int32_t offset,
                                        std::int32_t count) noexcept;
// The serial sum and the countdown; when it runs out, idle and the sleep request.
void VORLANX_CALL bareCountdownSum(void* object, std::int32_t offset, std::int32_t count) noexcept;
}

}  // namespace vorlanx::bench
