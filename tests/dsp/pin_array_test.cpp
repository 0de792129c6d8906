// Which pins open sets up: DSP indices in table order without gaps, GUI-only rows passed over,
// the host's count as the limit, and surplus slots filled from an auto-duplicating last row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "strict_answer.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using test::pinRow;
using test::TableModule;

constexpr std::uint32_t GuiOnly = PinFlag::GuiSide;
constexpr std::uint32_t Both = PinFlag::GuiSide | PinFlag::BothSides;
constexpr std::uint32_t Dup = PinFlag::AutoDuplicate;

// The fields of every pin open set up, against the rows it came from (null: an unbound pin).
struct ExpectedPin {
  std::int32_t dataType;
  void* variable;
};

void expectPins(TableModule& instance, const std::vector<ExpectedPin>& expected) {
  EXPECT_EQ(instance.pinCount(), static_cast<std::int32_t>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "DSP index " << i);
    DspPin* pin = instance.pinAt(static_cast<std::int32_t>(i));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->owner, &instance);
    EXPECT_EQ(pin->dspIndex, static_cast<std::int32_t>(i));
    EXPECT_EQ(pin->dataType, expected[i].dataType);
    EXPECT_EQ(pin->state, PinState::Static);
    if (expected[i].variable != nullptr) {
      EXPECT_EQ(pin->valueAddress, expected[i].variable);
    }
  }
  EXPECT_EQ(instance.pinAt(static_cast<std::int32_t>(expected.size())), nullptr);
}

class PinArray : public ::testing::Test {
 protected:
  std::uint8_t flag = 0;
  float level = 0.0f;
  std::uint32_t word = 0;
  std::uint8_t guiFlag = 0;
  // Rows 0, 2 and 3 qualify; row 1 is GUI-only.
  std::vector<PinProperties> table{pinRow(PinDataType::Bool, 0x30100, &flag),
                                   pinRow(PinDataType::Bool, GuiOnly | 0x30000, &guiFlag),
                                   pinRow(PinDataType::Float, Both | 0x2, &level),
                                   pinRow(PinDataType::Value32, PinFlag::BothSides, &word)};
};

TEST_F(PinArray, GuiOnlyRowsGetNoPinAndIndicesCloseUp) {
  TableModule instance(table);
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 3);
  expectPins(instance, {{PinDataType::Bool, &flag},
                        {PinDataType::Float, &level},
                        {PinDataType::Value32, &word}});
  // The array fills at row 3; the table is asked once more, then for the row before that.
  EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 3}));
  const auto countAsks = host.log.hostCallsOf(DspHostOpcode::PinCount);
  ASSERT_EQ(countAsks.size(), 1u);
  const test::LoggedCall& count = countAsks[0];
  EXPECT_EQ(count.descriptor, instance.descriptor());
  EXPECT_EQ(count.index, 0);
  EXPECT_EQ(count.value, 0);
  EXPECT_EQ(count.pointer, nullptr);
  EXPECT_EQ(count.option, 0.0f);
}

TEST_F(PinArray, EveryRecordArrivesCleared) {
  TableModule instance(table);
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 3);
  ASSERT_FALSE(instance.arrivedCleared.empty());
  for (std::size_t i = 0; i < instance.arrivedCleared.size(); ++i) {
    EXPECT_TRUE(instance.arrivedCleared[i]) << "ask " << i;
  }
}

TEST_F(PinArray, ASmallerCountSetsUpOnlyTheFirstPins) {
  TableModule instance(table);
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 1);
  expectPins(instance, {{PinDataType::Bool, &flag}});
  EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, 1, 0}));
}

TEST_F(PinArray, ALargerCountLeavesSurplusSlotsUnsetWithoutAutoDuplicate) {
  TableModule instance(table);
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 6);
  expectPins(instance, {{PinDataType::Bool, &flag},
                        {PinDataType::Float, &level},
                        {PinDataType::Value32, &word}});
  for (std::int32_t slot = 3; slot < 6; ++slot) EXPECT_EQ(instance.pinAt(slot), nullptr) << slot;
  // The table ran out at row 4: its last row is read again.
  EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 3}));
}

TEST_F(PinArray, ATableThatFailsAtRow0SetsUpNothing) {
  TableModule instance({});
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 4);
  EXPECT_EQ(instance.pinAt(0), nullptr);
  EXPECT_EQ(instance.pinCount(), 0);
  EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, -1}));
}

TEST_F(PinArray, AutoDuplicatedAudioStreamsAskForTheirOwnBuffers) {
  float* bound = nullptr;
  float buffers[8][4] = {};
  // The host library gives buffers to the pins of the table it read, not to the surplus pins a
  // module fills from its last row; an answer of the test's own shows which pin asked for which.
  std::vector<std::int32_t> bufferAsks;
  test::StrictAnswer pinBuffers(DspHostOpcode::PinBuffer,
                                [&](std::int32_t index, std::int32_t, void*) {
                                  bufferAsks.push_back(index);
                                  return reinterpret_cast<HostResult>(buffers[index]);
                                });
  TableModule instance({pinRow(PinDataType::Bool, 0, &flag), pinRow(PinDataType::Bool, GuiOnly),
                        pinRow(PinDataType::AudioStream, Dup, &bound)},
                       &test::StrictAnswer::callback);
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 5);

  expectPins(instance, {{PinDataType::Bool, &flag},
                        {PinDataType::AudioStream, &bound},
                        {PinDataType::AudioStream, nullptr},
                        {PinDataType::AudioStream, nullptr},
                        {PinDataType::AudioStream, nullptr}});
  // The bound row asks nothing; each surplus pin asks with its own DSP index.
  EXPECT_EQ(bufferAsks, (std::vector<std::int32_t>{2, 3, 4}));
  for (std::int32_t i = 2; i < 5; ++i) {
    DspPin* pin = instance.pinAt(i);
    EXPECT_EQ(pin->valueAddress, &pin->localValue);
    EXPECT_EQ(pin->localValue.asBuffer, buffers[i]);
  }
}

TEST_F(PinArray, AutoDuplicateCopiesTheLastRowsTypeWithoutItsVariable) {
  TableModule instance(
      {pinRow(PinDataType::List, 0), pinRow(PinDataType::Float, Both | Dup, &level)});
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, 4);
  expectPins(instance, {{PinDataType::List, nullptr},
                        {PinDataType::Float, &level},
                        {PinDataType::Float, nullptr},
                        {PinDataType::Float, nullptr}});
  EXPECT_EQ(instance.pinAt(2)->valueAddress, &instance.pinAt(2)->localValue);
  EXPECT_EQ(instance.pinAt(3)->valueAddress, &instance.pinAt(3)->localValue);
}

TEST_F(PinArray, AutoDuplicateFillsNothingInTheseCases) {
  struct Case {
    const char* what;
    std::vector<PinProperties> rows;
    std::int32_t count;
    std::int32_t pins;
  };
  const Case cases[] = {
      {"GUI-only last row",
       {pinRow(PinDataType::Bool, 0), pinRow(PinDataType::Float, GuiOnly | Dup)},
       4,
       1},
      {"flag on a row before the last",
       {pinRow(PinDataType::Float, Dup), pinRow(PinDataType::Bool, 0)},
       4,
       2},
      {"array already full", {pinRow(PinDataType::Bool, 0), pinRow(PinDataType::Float, Dup)}, 2, 2},
      {"empty table", {}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableModule instance(c.rows);
    test::HostedDsp host{instance.descriptor()};
    instance.openWith(host.dsp, c.count);
    EXPECT_EQ(instance.pinCount(), c.pins);
    for (std::int32_t slot = 0; slot < c.count; ++slot) {
      EXPECT_EQ(instance.pinAt(slot) != nullptr, slot < c.pins) << "slot " << slot;
    }
  }
}

}  // namespace
}  // namespace vorlanx
