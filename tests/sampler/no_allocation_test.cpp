// Nothing is allocated after open: not per block, not per event, not per period call, not per
// property change. Every global allocation function of this program is replaced by one that
// counts while module code runs, and a host that allocates nothing itself drives an instance
// through all sampling methods, thousands of blocks, period calls, settling, sleep and property
// changes.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "dsp/dsp_descriptor.h"
#include "dsp/dsp_module_base.h"
#include "dsp/host_event.h"
#include "dsp/pin_properties.h"
#include "entry/exports.h"
#include "host/host_opcodes.h"
#include "sampler/pin_table.h"

namespace {

struct AllocationCount {
  bool counting = false;
  std::int64_t allocations = 0;
  std::int64_t releases = 0;
};
AllocationCount allocationCount;

void* allocate(std::size_t size) noexcept {
  if (allocationCount.counting) ++allocationCount.allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  if (allocationCount.counting) ++allocationCount.releases;
  std::free(block);
}

// Over-aligned blocks keep the address malloc gave just before the aligned one.
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  void* raw = allocate(size + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t aligned = (first + align - 1) & ~(std::uintptr_t{align} - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void releaseAligned(void* block) noexcept {
  if (block != nullptr) release(static_cast<void**>(block)[-1]);
}

void* allocateOrThrow(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* block = allocateAligned(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  releaseAligned(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  releaseAligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  releaseAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  releaseAligned(block);
}

namespace vorlanx {
namespace {

// Counts every allocation and release from its construction until stop(). What the test itself
// does in that span (filling buffers, queueing events) allocates nothing, so the counts are the
// module's.
class CountedCalls {
 public:
  CountedCalls() { allocationCount = {true, 0, 0}; }
  ~CountedCalls() { stop(); }
  CountedCalls(const CountedCalls&) = delete;
  CountedCalls& operator=(const CountedCalls&) = delete;
  void stop() {
    if (!allocationCount.counting) return;
    allocationCount.counting = false;
    allocations_ = allocationCount.allocations;
    releases_ = allocationCount.releases;
  }
  std::int64_t allocations() {
    stop();
    return allocations_;
  }
  std::int64_t releases() {
    stop();
    return releases_;
  }

 private:
  std::int64_t allocations_ = 0;
  std::int64_t releases_ = 0;
};

constexpr std::int32_t BlockSize = 64;

// A host that allocates nothing: a fixed event queue, one input buffer, and counters.
struct QuietHost {
  std::int32_t clock = 0;
  std::array<float, BlockSize> buffer{};
  std::array<HostEvent, 32> queue{};
  std::size_t queued = 0;
  bool queueOverflowed = false;
  std::int64_t reports = 0;
  std::int64_t sleeps = 0;
  std::int64_t switches = 0;
};
QuietHost* host = nullptr;

HostResult quietHostCallback(void*, std::int32_t opcode, std::int32_t, std::int32_t,
                             void* pointer, float) {
  switch (opcode) {
    case DspHostOpcode::SetPinState: ++host->reports; return 0;
    case DspHostOpcode::SampleClock: return host->clock;
    case DspHostOpcode::BufferStartClock: return host->clock;
    case DspHostOpcode::PinBuffer: return reinterpret_cast<HostResult>(host->buffer.data());
    case DspHostOpcode::Sleep: ++host->sleeps; return 0;
    case DspHostOpcode::PinCount: return DspPinIndex::Count;
    case DspHostOpcode::ProcessChanged: ++host->switches; return 0;
    case DspHostOpcode::QueueEvent:
      if (host->queued == host->queue.size()) {
        host->queueOverflowed = true;
        return 0;
      }
      host->queue[host->queued++] = *static_cast<const HostEvent*>(pointer);
      return 1;
    default: return 0;
  }
}

class NoAllocationAfterOpen : public ::testing::Test {
 protected:
  void SetUp() override { host = &quietHost; }
  void TearDown() override { host = nullptr; }

  HostResult dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                      void* pointer = nullptr, float option = 0.0f) {
    return descriptor->dispatcherEntry(descriptor, opcode, index, value, pointer, option);
  }
  void* variable(std::int32_t tableIndex) {
    PinProperties record{};
    dispatch(DspOpcode::GetPinProperties, tableIndex, 0, &record);
    return record.variable;
  }
  void deliver(HostEvent event) { descriptor->eventEntry(descriptor->object, &event); }
  void changePin(std::int32_t dspIndex, std::int32_t state) {
    deliver({quietHost.clock, HostEventType::PinState, state, 0,
             reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex)), nullptr});
  }
  template <class Value>
  void setProperty(std::int32_t tableIndex, std::int32_t dspIndex, Value value) {
    *static_cast<Value*>(properties[tableIndex]) = value;
    changePin(dspIndex, PinState::OneShot);
  }

  // One block: the host fills the input, delivers the events that fall due within the block,
  // then runs the routine the descriptor holds.
  void runBlock() {
    for (std::int32_t i = 0; i < BlockSize; ++i) {
      const std::int32_t n = quietHost.clock + i;
      quietHost.buffer[static_cast<std::size_t>(i)] =
          static_cast<float>((n % 97) - 48) / 48.0f;
    }
    for (bool delivered = true; delivered;) {
      delivered = false;
      for (std::size_t i = 0; i < quietHost.queued; ++i) {
        if (quietHost.queue[i].time - quietHost.clock >= BlockSize) continue;
        const HostEvent due = quietHost.queue[i];
        quietHost.queue[i] = quietHost.queue[--quietHost.queued];
        deliver(due);
        ++periodCalls;
        delivered = true;
        break;
      }
    }
    descriptor->currentProcess(descriptor->object, 0, BlockSize);
    quietHost.clock += BlockSize;
  }
  void runBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) runBlock();
  }

  QuietHost quietHost;
  DspDescriptor* descriptor = nullptr;
  void* properties[TablePin::Count] = {};
  std::int64_t periodCalls = 0;
};

TEST_F(NoAllocationAfterOpen, AcrossBlocksEventsPeriodCallsAndPropertyChanges) {
  {
    CountedCalls made;
    descriptor = static_cast<DspDescriptor*>(makeModule(0, 1, &quietHostCallback, nullptr));
    made.stop();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(made.allocations(), 1) << "the instance itself";
  }
  dispatch(DspOpcode::SetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(DspOpcode::SetBlockSize, 0, BlockSize);
  for (std::int32_t pin = 0; pin < TablePin::Count; ++pin) properties[pin] = variable(pin);
  *static_cast<float**>(properties[TablePin::Volts]) = quietHost.buffer.data();
  // The defaults a host writes before it opens the instance.
  *static_cast<std::int16_t*>(properties[TablePin::SamplingMethod]) = 1;
  *static_cast<float*>(properties[TablePin::SampleRate]) = 40.0f;
  *static_cast<std::int16_t*>(properties[TablePin::FalseIfMode]) = 0;
  *static_cast<float*>(properties[TablePin::Threshold]) = 0.0f;
  *static_cast<std::uint8_t*>(properties[TablePin::Invert]) = 0;
  {
    CountedCalls opened;
    dispatch(DspOpcode::Open);
    opened.stop();
    EXPECT_EQ(opened.allocations(), 1) << "all pins in one piece";
  }

  CountedCalls afterOpen;
  // Short periods, so that period calls come every block or two.
  setProperty(TablePin::SampleRate, DspPinIndex::SampleRate, 500.0f);
  const std::int16_t methods[] = {0, 1, 2, 3, 7};
  for (std::int16_t method : methods) {
    setProperty(TablePin::SamplingMethod, DspPinIndex::SamplingMethod, method);
    changePin(DspPinIndex::Volts, PinState::Streaming);
    runBlocks(1000);
    setProperty(TablePin::Threshold, DspPinIndex::Threshold, 0.25f);
    setProperty(TablePin::FalseIfMode, DspPinIndex::FalseIfMode, std::int16_t{1});
    setProperty(TablePin::Invert, DspPinIndex::Invert, std::uint8_t{1});
    runBlocks(500);
    setProperty(TablePin::SampleRate, DspPinIndex::SampleRate, 40.0f);
    setProperty(TablePin::Invert, DspPinIndex::Invert, std::uint8_t{0});
    changePin(DspPinIndex::Volts, PinState::Static);
    runBlocks(100);
    changePin(DspPinIndex::Volts, PinState::Streaming);
    setProperty(TablePin::SampleRate, DspPinIndex::SampleRate, 500.0f);
    runBlocks(500);
  }
  changePin(DspPinIndex::Volts, PinState::OneShot);
  runBlocks(100);
  // The rest of what a host may ask after open.
  PinProperties record{};
  for (std::int32_t pin = -1; pin <= TablePin::Count; ++pin) {
    dispatch(DspOpcode::GetPinProperties, pin, 0, &record);
  }
  dispatch(DspOpcode::GetProcessRecord);
  dispatch(DspOpcode::Opcode8, 3);
  dispatch(DspOpcode::Opcode12, 1, 2);
  deliver({quietHost.clock, HostEventType::Forwarded, 1, 0x12345, nullptr, nullptr});
  deliver({quietHost.clock, 99, 0, 0, nullptr, nullptr});
  afterOpen.stop();

  EXPECT_EQ(afterOpen.allocations(), 0);
  EXPECT_EQ(afterOpen.releases(), 0);
  // The run went where it claims to have gone.
  EXPECT_FALSE(quietHost.queueOverflowed);
  EXPECT_GT(periodCalls, 5000);
  EXPECT_GT(quietHost.reports, 5000);
  EXPECT_GE(quietHost.sleeps, 6);
  EXPECT_GT(quietHost.switches, 20);

  CountedCalls closed;
  const HostResult closeResult = dispatch(DspOpcode::Close);
  closed.stop();
  EXPECT_EQ(closeResult, 1);
  EXPECT_EQ(closed.allocations(), 0);
  EXPECT_EQ(closed.releases(), 2) << "the pins and the instance";
}

}  // namespace
}  // namespace vorlanx
