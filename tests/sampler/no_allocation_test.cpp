// Nothing is allocated after open: not per block, not per event, not per period call, not per
// property change. Every global allocation function of this program is replaced by one that
// counts while module code runs, and a host that allocates nothing itself drives an instance
// through all sampling methods, thousands of blocks, period calls, settling, sleep and property
// changes. The host is the host library's, with its quiet channel.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "linked_vorlanx.h"
#include "sampler/pin_table.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/entry_points.h"
#include "vorlanx/host_event.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/quiet_channel.h"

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
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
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
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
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

// The host is the host library's quiet channel, which allocates nothing: fixed answers, a fixed
// ring of queued events, counters. The test delivers the events and runs the blocks.
class NoAllocationAfterOpen : public ::testing::Test {
 protected:
  HostResult dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                      void* pointer = nullptr, float option = 0.0f) {
    return dsp->dispatch(opcode, index, value, pointer, option);
  }
  void deliver(HostEvent event) { dsp->deliver(event); }
  void changePin(std::int32_t row, std::int32_t state) {
    deliver({host.clock, HostEventType::PinState, state, 0,
             reinterpret_cast<void*>(static_cast<std::intptr_t>(dsp->layout().row(row)->dspIndex)),
             nullptr});
  }
  void setProperty(std::int32_t row, vxhost::PinValue value) {
    vxhost::writeBound(dsp->layout().row(row)->variable, value);
    changePin(row, PinState::OneShot);
  }
  void setList(std::int32_t row, std::int32_t item) {
    setProperty(row, vxhost::PinValue::ofInt(PinDataType::List, item));
  }
  void setBool(std::int32_t row, std::int32_t value) {
    setProperty(row, vxhost::PinValue::ofInt(PinDataType::Bool, value));
  }
  void setFloat(std::int32_t row, float value) {
    setProperty(row, vxhost::PinValue::ofFloat(value));
  }

  // One block: the host fills the input, delivers at the block's start the events that fall due
  // within the block, as a host that rounds event times to its blocks does, then runs the routine
  // the descriptor holds. What the instance queues meanwhile waits for the next block's start.
  void runBlock() {
    for (std::int32_t i = 0; i < BlockSize; ++i) {
      const std::int32_t n = host.clock + i;
      buffer[static_cast<std::size_t>(i)] = static_cast<float>((n % 97) - 48) / 48.0f;
    }
    host.bufferStart = host.clock;
    std::array<HostEvent, vxhost::QuietChannel::Capacity> due{};
    std::size_t dueCount = 0;
    for (std::size_t i = 0; i < host.pendingCount;) {
      if (host.pending[i].time - host.clock < BlockSize) {
        due[dueCount++] = host.take(i);
      } else {
        ++i;
      }
    }
    for (std::size_t i = 0; i < dueCount; ++i) {
      deliver(due[i]);
      ++periodCalls;
    }
    dsp->process(0, BlockSize);
    host.clock += BlockSize;
  }
  void runBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) runBlock();
  }

  vxhost::QuietChannel host;
  std::array<float, BlockSize> buffer{};
  std::optional<vxhost::DspInstance> dsp;
  std::int64_t periodCalls = 0;
};

TEST_F(NoAllocationAfterOpen, AcrossBlocksEventsPeriodCallsAndPropertyChanges) {
  {
    const vorlanx::MakeModuleFn makeModule = test::linkedVorlanx()->makeModule();
    CountedCalls counted;
    void* made = makeModule(0, InstanceKind::Dsp, vxhost::QuietChannel::callback(), &host);
    counted.stop();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(counted.allocations(), 1) << "the instance itself";
    dsp.emplace(static_cast<DspDescriptor*>(made), vxhost::Ownership::Host);
  }
  dsp->setSampleRate(44100.0f);
  dsp->setBlockSize(BlockSize);
  host.buffer = buffer.data();
  // The defaults a host writes before it opens the instance, and the input's buffer.
  for (const vxhost::PinInfo& pin : dsp->readPinLayout().pins()) {
    if (pin.isProperty()) vxhost::writeBound(pin.variable, vxhost::defaultValue(pin));
    if (pin.isStreamInput()) *static_cast<float**>(pin.variable) = buffer.data();
  }
  host.pinCount = dsp->pinCountAnswer();
  {
    CountedCalls opened;
    dsp->open();
    opened.stop();
    EXPECT_EQ(opened.allocations(), 1) << "all pins in one piece";
  }
  host.counting = true;

  CountedCalls afterOpen;
  // Short periods, so that period calls come every block or two.
  setFloat(TablePin::SampleRate, 500.0f);
  const std::int16_t methods[] = {0, 1, 2, 3, 7};
  for (std::int16_t method : methods) {
    setList(TablePin::SamplingMethod, method);
    changePin(TablePin::Volts, PinState::Streaming);
    runBlocks(1000);
    setFloat(TablePin::Threshold, 0.25f);
    setList(TablePin::FalseIfMode, 1);
    setBool(TablePin::Invert, 1);
    runBlocks(500);
    setFloat(TablePin::SampleRate, 40.0f);
    setBool(TablePin::Invert, 0);
    changePin(TablePin::Volts, PinState::Static);
    runBlocks(100);
    changePin(TablePin::Volts, PinState::Streaming);
    setFloat(TablePin::SampleRate, 500.0f);
    runBlocks(500);
  }
  changePin(TablePin::Volts, PinState::OneShot);
  runBlocks(100);
  // The rest of what a host may ask after open.
  PinProperties record{};
  for (std::int32_t pin = -1; pin <= TablePin::Count; ++pin) {
    dispatch(DspOpcode::GetPinProperties, pin, 0, &record);
  }
  dispatch(DspOpcode::GetProcessRecord);
  dispatch(DspOpcode::Opcode8, 3);
  dispatch(DspOpcode::Opcode12, 1, 2);
  deliver({host.clock, HostEventType::Forwarded, 1, 0x12345, nullptr, nullptr});
  deliver({host.clock, 99, 0, 0, nullptr, nullptr});
  afterOpen.stop();

  EXPECT_EQ(afterOpen.allocations(), 0);
  EXPECT_EQ(afterOpen.releases(), 0);
  // The run went where it claims to have gone.
  EXPECT_FALSE(host.overflowed);
  EXPECT_GT(periodCalls, 5000);
  EXPECT_GT(host.reports, 5000);
  EXPECT_GE(host.sleeps, 6);
  EXPECT_GT(host.switches, 20);

  CountedCalls closed;
  const HostResult closeResult = dispatch(DspOpcode::Close);
  closed.stop();
  EXPECT_EQ(closeResult, 1);
  EXPECT_EQ(closed.allocations(), 0);
  EXPECT_EQ(closed.releases(), 2) << "the pins and the instance";
}

}  // namespace
}  // namespace vorlanx
