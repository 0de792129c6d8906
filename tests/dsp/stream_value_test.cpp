// Reading the sample of an audio input at the host's current clock: the host calls and their
// order, the position in the buffer, and reads that stay inside the block.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"
#include "table_module.h"

namespace vorlanx {
namespace {

using test::pinRow;

constexpr std::int32_t Block = 16;

// Buffers exactly one block long, so that a read outside the block shows under AddressSanitizer.
std::unique_ptr<float[]> makeBlock(float first, std::int32_t length = Block) {
  auto block = std::make_unique<float[]>(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i) block[i] = first + static_cast<float>(i);
  return block;
}

class StreamValue : public ::testing::Test {
 protected:
  test::RecordingHost host;
  std::unique_ptr<float[]> block = makeBlock(100.0f);
  float* hostBuffer = block.get();
  std::int32_t bufferStart = 1000;
  std::int32_t clock = 1003;
  // The audio stream is DSP index 1, so that a wrong index shows.
  test::TableModule instance{{pinRow(PinDataType::Bool), pinRow(PinDataType::AudioStream)}};

  void SetUp() override {
    host.responder = [this](const test::HostCall& call) -> std::optional<HostResult> {
      switch (call.opcode) {
        case DspHostOpcode::PinBuffer: return reinterpret_cast<HostResult>(hostBuffer);
        case DspHostOpcode::BufferStartClock: return bufferStart;
        case DspHostOpcode::SampleClock: return clock;
        default: return std::nullopt;
      }
    };
    DspDescriptor* d = instance.descriptor();
    d->dispatcherEntry(d, DspOpcode::SetBlockSize, 0, Block, nullptr, 0.0f);
  }
  void open() {
    instance.openWith(host, 2);
    host.clear();
  }
};

TEST_F(StreamValue, AsksBufferStartThenClockAndReadsTheirDistance) {
  open();
  EXPECT_EQ(instance.pinAt(1)->currentStreamValue(), 103.0f);
  ASSERT_EQ(host.opcodes(), (std::vector<std::int32_t>{DspHostOpcode::BufferStartClock,
                                                       DspHostOpcode::SampleClock}));
  const test::HostCall& start = host.calls()[0];
  EXPECT_EQ(start.descriptor, instance.descriptor());
  EXPECT_EQ(start.index, 1);
  EXPECT_EQ(start.value, 0);
  EXPECT_EQ(start.pointer, nullptr);
  EXPECT_EQ(start.option, 0.0f);
}

TEST_F(StreamValue, PositionsOutsideTheBlockAreClampedIntoIt) {
  open();
  struct Case {
    std::int32_t start;
    std::int32_t clock;
    float expected;
  };
  const Case cases[] = {
      {1000, 1000, 100.0f},
      {1000, 1015, 115.0f},
      {1000, 999, 100.0f},          // before the buffer
      {1000, 1016, 115.0f},         // one past its end
      {1000, 5000000, 115.0f},
      {0, INT_MIN, 100.0f},
      {INT_MAX - 1, INT_MIN + 1, 103.0f},  // the clock wrapped between the two answers
      {INT_MIN, INT_MAX, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " clock " << c.clock);
    bufferStart = c.start;
    clock = c.clock;
    EXPECT_EQ(instance.pinAt(1)->currentStreamValue(), c.expected);
  }
}

TEST_F(StreamValue, OddBlockSizesReadTheFirstSample) {
  auto single = makeBlock(7.0f, 1);
  hostBuffer = single.get();
  open();
  DspDescriptor* d = instance.descriptor();
  for (std::int32_t size : {1, 0, -8, INT_MIN}) {
    SCOPED_TRACE(size);
    d->dispatcherEntry(d, DspOpcode::SetBlockSize, 0, size, nullptr, 0.0f);
    EXPECT_EQ(instance.pinAt(1)->currentStreamValue(), 7.0f);
  }
}

TEST_F(StreamValue, NoBufferOrNoValueAddressReads0) {
  hostBuffer = nullptr;
  test::TableModule untyped({pinRow(PinDataType::AudioStream), pinRow(3)});
  untyped.openWith(host, 2);
  EXPECT_EQ(untyped.pinAt(0)->currentStreamValue(), 0.0f);
  EXPECT_EQ(untyped.pinAt(1)->currentStreamValue(), 0.0f);
}

TEST_F(StreamValue, ABoundPinReadsTheBufferFromItsVariableAtEachUse) {
  auto first = makeBlock(10.0f);
  auto second = makeBlock(50.0f);
  float* voltsBuffer = first.get();
  test::TableModule bound({pinRow(PinDataType::AudioStream, 0, &voltsBuffer)});
  bound.openWith(host, 1);
  EXPECT_EQ(host.countOf(DspHostOpcode::PinBuffer), 0u);

  EXPECT_EQ(bound.pinAt(0)->currentStreamValue(), 13.0f);
  voltsBuffer = second.get();
  EXPECT_EQ(bound.pinAt(0)->currentStreamValue(), 53.0f);
  // Only read: the variable still holds what the owner put there.
  EXPECT_EQ(voltsBuffer, second.get());
}

}  // namespace
}  // namespace vorlanx
