/*
 * Process routines that take their BareInstance through the object pointer, work straight on its
 * buffer and leave their results in its fields, with no locks and no checks. Host, descriptor and
 * buffer must therefore be set before the first call that uses them. The switching routines handle
 * one block, then hand over by rewriting word; the countdown routines add up block lengths through
 * countDown until it asks the host for sleep.
 */
#include "bare_routines.h"

#include "vorlanx/host_opcodes.h"

namespace vorlanx::bench {

namespace {

BareInstance& bare(void* object) noexcept { return *static_cast<BareInstance*>(object); }

void tellHost(BareInstance& instance, std::int32_t opcode) noexcept {
  instance.host(instance.descriptor, opcode, 0, 0, nullptr, 0.0f);
}

double serialSum(double sum, const float* samples, std::int32_t count) noexcept {
  // Starting from the kept sum makes the additions run in the same order however the stream is cut
  // into blocks.
  for (std::int32_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]);
  return sum;
}

void countDown(BareInstance& instance, std::int32_t count) noexcept {
  instance.countdown -= count;
  // A countdown of 100 with blocks of 64 goes to 36, then -28, and sleeps in the second block. It
  // is not reset, so a host that keeps calling gets the request again each block.
  if (instance.countdown <= 0) {
    instance.idle = 1;
    tellHost(instance, DspHostOpcode::Sleep);
  }
}

}  // namespace

extern "C" {

void VORLANX_CALL bareEmpty(void*, std::int32_t, std::int32_t) noexcept {}

void VORLANX_CALL bareKeepLast(void* object, std::int32_t offset, std::int32_t count) noexcept {
  BareInstance& instance = bare(object);
  // Needs count of at least 1: offset 64 and count 32 read index 95.
  instance.end = instance.buffer[offset + count - 1];
}

void VORLANX_CALL bareSerialSum(void* object, std::int32_t offset, std::int32_t count) noexcept {
  BareInstance& instance = bare(object);
  instance.sum = serialSum(instance.sum, instance.buffer + offset, count);
}

void VORLANX_CALL bareKeepFirstAndSwitch(void* object, std::int32_t offset, std::int32_t) noexcept {
  BareInstance& instance = bare(object);
  instance.start = instance.buffer[offset];
  // Must precede the host call, during which the host may read the new routine from the word.
  instance.word = &bareEmpty;
  tellHost(instance, DspHostOpcode::ProcessChanged);
}

void VORLANX_CALL bareKeepBothAndSwitch(void* object, std::int32_t offset,
                                        std::int32_t count) noexcept {
  BareInstance& instance = bare(object);
  instance.start = instance.buffer[offset];
  instance.end = instance.buffer[offset + count - 1];
  instance.word = &bareKeepLast;
  tellHost(instance, DspHostOpcode::ProcessChanged);
}

void VORLANX_CALL bareSleep(void* object, std::int32_t, std::int32_t) noexcept {
  BareInstance& instance = bare(object);
  instance.idle = 1;
  tellHost(instance, DspHostOpcode::Sleep);
}

void VORLANX_CALL bareCountdownKeepLast(void* object, std::int32_t offset,
                                        std::int32_t count) noexcept {
  BareInstance& instance = bare(object);
  instance.end = instance.buffer[offset + count - 1];
  countDown(instance, count);
}

void VORLANX_CALL bareCountdownSum(void* object, std::int32_t offset, std::int32_t count) noexcept {
  BareInstance& instance = bare(object);
  instance.sum = serialSum(instance.sum, instance.buffer + offset, count);
  countDown(instance, count);
}

}  // extern "C"

}  // namespace vorlanx::bench
