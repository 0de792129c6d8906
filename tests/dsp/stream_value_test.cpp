// Reading the sample of an audio input at the host's current clock: the host calls and their
// order, the position in the buffer, and reads that stay inside the block.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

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

// The host clock whose 32-bit word is the given one.
std::int64_t clockOfWord(std::int32_t word) { return static_cast<std::uint32_t>(word); }

// Fills the host's buffer of the pin with first, first + 1, ...
void fillStream(vxhost::DspInstance& host, std::int32_t dspIndex, float first) {
  float* buffer = host.streamBuffer(dspIndex);
  ASSERT_NE(buffer, nullptr);
  for (std::int32_t i = 0; i < host.streamCapacity(); ++i) {
    buffer[i] = first + static_cast<float>(i);
  }
}

// The host's stream buffers are exactly one block long, so that a read outside the block shows
// under AddressSanitizer.
class StreamValue : public ::testing::Test {
 protected:
  // The audio stream is DSP index 1, so that a wrong index shows.
  test::TableModule instance{{pinRow(PinDataType::Bool), pinRow(PinDataType::AudioStream)}};
  test::HostedDsp host{instance.descriptor()};

  void SetUp() override {
    host.dsp.setBlockSize(Block);
    host.dsp.readPinLayout();
    prepare(Block, 100.0f);
    at(1000, 1003);
  }
  void prepare(std::int32_t length, float first) {
    host.dsp.prepareStreams(length);
    fillStream(host.dsp, 1, first);
  }
  // The clock of the buffer's first sample, and the host's clock, by their words.
  void at(std::int32_t bufferStart, std::int32_t clock) {
    host.dsp.beginStreamBlock(1, clockOfWord(bufferStart));
    host.dsp.setClock(clockOfWord(clock));
  }
  void open() {
    instance.openWith(host.dsp, 2);
    host.log.clear();
  }
};

TEST_F(StreamValue, AsksBufferStartThenClockAndReadsTheirDistance) {
  open();
  EXPECT_EQ(instance.pinAt(1)->currentStreamValue(), 103.0f);
  ASSERT_EQ(host.log.hostOpcodes(), (std::vector<std::int32_t>{DspHostOpcode::BufferStartClock,
                                                               DspHostOpcode::SampleClock}));
  const test::LoggedCall start = host.log.hostCalls()[0];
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
      {1000, 999, 100.0f},   // before the buffer
      {1000, 1016, 115.0f},  // one past its end
      {1000, 5000000, 115.0f},
      {0, INT_MIN, 100.0f},
      {INT_MAX - 1, INT_MIN + 1, 103.0f},  // the clock wrapped between the two answers
      {INT_MIN, INT_MAX, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " clock " << c.clock);
    at(c.start, c.clock);
    EXPECT_EQ(instance.pinAt(1)->currentStreamValue(), c.expected);
  }
}

TEST_F(StreamValue, OddBlockSizesReadTheFirstSample) {
  prepare(1, 7.0f);
  at(1000, 1003);
  open();
  for (std::int32_t size : {1, 0, -8, INT_MIN}) {
    SCOPED_TRACE(size);
    host.dsp.setBlockSize(size);
    EXPECT_EQ(instance.pinAt(1)->currentStreamValue(), 7.0f);
  }
}

TEST_F(StreamValue, NoBufferOrNoValueAddressReads0) {
  // A host that made no buffers answers null for every pin.
  test::TableModule untyped({pinRow(PinDataType::AudioStream), pinRow(3)});
  test::HostedDsp untypedHost{untyped.descriptor()};
  untyped.openWith(untypedHost.dsp, 2);
  EXPECT_EQ(untyped.pinAt(0)->currentStreamValue(), 0.0f);
  EXPECT_EQ(untyped.pinAt(1)->currentStreamValue(), 0.0f);
}

TEST_F(StreamValue, ABoundPinReadsTheBufferFromItsVariableAtEachUse) {
  auto second = makeBlock(50.0f);
  float* voltsBuffer = nullptr;
  test::TableModule bound({pinRow(PinDataType::AudioStream, 0, &voltsBuffer)});
  test::HostedDsp boundHost{bound.descriptor()};
  boundHost.dsp.setBlockSize(Block);
  boundHost.dsp.readPinLayout();
  boundHost.dsp.prepareStreams(Block);
  fillStream(boundHost.dsp, 0, 10.0f);
  // Before the block the host writes its buffer's address into the bound variable.
  boundHost.dsp.beginStreamBlock(0, 1000);
  boundHost.dsp.setClock(1003);
  ASSERT_EQ(voltsBuffer, boundHost.dsp.streamBuffer(0));
  bound.openWith(boundHost.dsp, 1);
  EXPECT_EQ(boundHost.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);

  EXPECT_EQ(bound.pinAt(0)->currentStreamValue(), 13.0f);
  voltsBuffer = second.get();
  EXPECT_EQ(bound.pinAt(0)->currentStreamValue(), 53.0f);
  // Only read: the variable still holds what the owner put there.
  EXPECT_EQ(voltsBuffer, second.get());
}

}  // namespace
}  // namespace vorlanx
