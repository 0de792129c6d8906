// The module's own pin table: the words each row writes and the words it leaves alone, the
// indices it refuses, and the DSP pins the framework builds from it for various host counts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "sampler/threshold_sampler.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using Field = void* (*)(ThresholdSampler&);

// What one table row must write into a host's record. The field is a function, not an address,
// because the expected address depends on the sampler instance being asked.
struct Row {
  std::int32_t index;
  const char* name;
  std::int32_t direction;
  std::int32_t dataType;
  const char* defaultText;  // null: not written
  const char* listText;     // null: not written
  std::uint32_t flags;
  Field field;
};

// Each row must stand at the position of its index, since later tests use table indices as
// subscripts here. Directions, types and flags are literals, so a changed constant in the headers
// fails the test instead of moving both sides together. Texts are compared exactly, including the
// trailing space in row 6.
const Row rows[] = {
    {0, "DSP 2 GUI - Out", 1, 4, nullptr, nullptr, 0x30100,
     [](ThresholdSampler& s) -> void* { return &s.outValue; }},
    {1, "DSP 2 GUI - In", 0, 4, nullptr, nullptr, 0x30500,
     [](ThresholdSampler& s) -> void* { return &s.inValue; }},
    {2, "Volts", 0, 5, nullptr, nullptr, 0x20000,
     [](ThresholdSampler& s) -> void* { return &s.voltsBuffer; }},
    {3, "Bool", 1, 4, nullptr, nullptr, 0x28402,
     [](ThresholdSampler& s) -> void* { return &s.boolValue; }},
    {4, "Sampling Method", 3, 0, "1", "Start,End,Start/End,All", 0x28402,
     [](ThresholdSampler& s) -> void* { return &s.samplingMethod; }},
    {5, "Sample Rate (Hz)", 3, 6, "40", nullptr, 0x28402,
     [](ThresholdSampler& s) -> void* { return &s.sampleRateHz; }},
    {6, "Output FALSE if ", 3, 0, "0", "Eq to TH=0,TH or Less", 0x28402,
     [](ThresholdSampler& s) -> void* { return &s.falseIfMode; }},
    {7, "Threshold (TH)", 3, 6, "0", nullptr, 0x28402,
     [](ThresholdSampler& s) -> void* { return &s.threshold; }},
    {8, "Invert output", 3, 4, "0", nullptr, 0x28402,
     [](ThresholdSampler& s) -> void* { return &s.invert; }},
};

// Not zero, so that a row writing a null pointer or a 0 where it should write nothing is noticed.
constexpr unsigned char Pattern = 0xA5;

PinProperties patterned() {
  PinProperties record;
  std::memset(&record, Pattern, sizeof record);
  return record;
}

template <class T>
bool holdsPattern(const T& word) {
  // Compares raw bytes, because a text pointer still holding the pattern is no valid address and
  // must not be followed.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&word);
  for (std::size_t i = 0; i < sizeof word; ++i) {
    if (bytes[i] != Pattern) return false;
  }
  return true;
}

void expectText(const char* written, const char* expected, const char* what) {
  SCOPED_TRACE(what);
  // Stops this helper before a string is built from null, which would be undefined; the caller
  // goes on with its other checks.
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(std::string(written), expected);
}

// Takes the sampler that answered, since the variable must be the address of that instance's own
// field.
void expectRow(ThresholdSampler& sampler, const PinProperties& record, const Row& row) {
  EXPECT_EQ(record.variable, row.field(sampler));
  EXPECT_EQ(record.direction, row.direction);
  EXPECT_EQ(record.dataType, row.dataType);
  expectText(record.name, row.name, "name");
  EXPECT_EQ(record.flags, row.flags);
  if (row.defaultText != nullptr) {
    expectText(record.defaultText, row.defaultText, "defaultText");
  } else {
    EXPECT_TRUE(holdsPattern(record.defaultText)) << "defaultText was written";
  }
  if (row.listText != nullptr) {
    expectText(record.listText, row.listText, "listText");
  } else {
    EXPECT_TRUE(holdsPattern(record.listText)) << "listText was written";
  }
  EXPECT_TRUE(holdsPattern(record.reserved)) << "the reserved word was written";
}

class ModulePinTable : public ::testing::Test {
 protected:
  // Declared before the host, which is built from the sampler's descriptor.
  ThresholdSampler sampler{test::hostCallback(), nullptr};
  test::HostedDsp host{sampler.descriptor()};
};

TEST_F(ModulePinTable, EveryRowWritesItsWordsAndLeavesTheRest) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PinProperties record = patterned();
    ASSERT_TRUE(sampler.getPinProperties(row.index, &record));
    expectRow(sampler, record, row);
  }
}

TEST_F(ModulePinTable, TheHostAsksThroughOpcode6WithItsOwnRecord) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PinProperties record = patterned();
    // Goes through the descriptor's dispatch and must give the same words as the direct call, with
    // 1 as the answer for a known row.
    ASSERT_EQ(host.dsp.dispatch(DspOpcode::GetPinProperties, row.index, 0, &record), 1);
    expectRow(sampler, record, row);
  }
  // Describing pins needs nothing from the host, so answering makes no call back to it.
  EXPECT_TRUE(host.log.hostCalls().empty());
}

TEST_F(ModulePinTable, IndicesOutsideTheTableAnswerFalseAndTouchNothing) {
  // The table ends at row 8, so 9 is the first index refused. Index -1 occurs in practice: an open
  // that gets no further than row 0 asks for the row before it.
  for (std::int32_t index : {9, 10, 100, -1, -9, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    PinProperties record = patterned();
    EXPECT_FALSE(sampler.getPinProperties(index, &record));
    // Covers the whole record, so a partial write before the refusal fails as well.
    EXPECT_TRUE(holdsPattern(record));
    EXPECT_EQ(host.dsp.dispatch(DspOpcode::GetPinProperties, index, 0, &record), 0);
    EXPECT_TRUE(holdsPattern(record));
  }
}

TEST_F(ModulePinTable, EachInstanceAnswersWithItsOwnFields) {
  ThresholdSampler other(test::hostCallback(), nullptr);
  PinProperties mine = patterned();
  PinProperties theirs = patterned();
  ASSERT_TRUE(sampler.getPinProperties(2, &mine));
  ASSERT_TRUE(other.getPinProperties(2, &theirs));
  // A table with addresses shared between instances would give both hosts the same variable and
  // let one module overwrite the other's input.
  EXPECT_EQ(mine.variable, &sampler.voltsBuffer);
  EXPECT_EQ(theirs.variable, &other.voltsBuffer);
  EXPECT_NE(mine.variable, theirs.variable);
}

// A DSP class whose table is the module's, recording the indices open asks for. The rows' fields
// belong to the sampler it forwards to.
class ForwardingModule : public DspModuleBase {
 public:
  ForwardingModule() : DspModuleBase(test::hostCallback(), nullptr) {}
  bool getPinProperties(std::int32_t index, PinProperties* out) noexcept override {
    // Recorded before the table answers, so refused indices appear in the list too.
    asked.push_back(index);
    return table.getPinProperties(index, out);
  }
  // Serves only as the table and the owner of the fields; it is never opened here, and its null
  // callback is not needed for answering.
  ThresholdSampler table{nullptr, nullptr};
  std::vector<std::int32_t> asked;
};

// Lists 0 to `last` and then `then`: upTo(4, 3) is 0, 1, 2, 3, 4, 3.
std::vector<std::int32_t> upTo(std::int32_t last, std::int32_t then) {
  std::vector<std::int32_t> indices;
  for (std::int32_t i = 0; i <= last; ++i) indices.push_back(i);
  indices.push_back(then);
  return indices;
}

TEST_F(ModulePinTable, HostCountsDecideWhichRowsGetDspPins) {
  struct Case {
    std::int32_t count;
    std::vector<std::int32_t> rowsWithPins;  // table index of DSP index 0, 1, ...
    std::vector<std::int32_t> asked;
  };
  // Row 1 gets no DSP pin, so later rows move down one index. With count 3 the array fills at row
  // 3; open still asks for row 4 and then reads row 3 again. Counts 8 and 10 ask the same, because
  // row 9 is refused either way. Count 0 asks for row 0 and then -1.
  const Case cases[] = {
      {0, {}, {0, -1}},
      {3, {0, 2, 3}, upTo(4, 3)},
      {7, {0, 2, 3, 4, 5, 6, 7}, upTo(8, 7)},
      {8, {0, 2, 3, 4, 5, 6, 7, 8}, upTo(9, 8)},
      {10, {0, 2, 3, 4, 5, 6, 7, 8}, upTo(9, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "host count " << c.count);
    ForwardingModule instance;
    test::HostedDsp instanceHost{instance.descriptor()};
    // Must be set before open, which asks the host for the count.
    instanceHost.dsp.setPinCountAnswer(c.count);
    instanceHost.dsp.open();
    EXPECT_EQ(instance.asked, c.asked);
    EXPECT_EQ(instance.pinCount(), static_cast<std::int32_t>(c.rowsWithPins.size()));
    for (std::size_t i = 0; i < c.rowsWithPins.size(); ++i) {
      const Row& row = rows[c.rowsWithPins[i]];
      SCOPED_TRACE(row.name);
      DspPin* pin = instance.pinAt(static_cast<std::int32_t>(i));
      ASSERT_NE(pin, nullptr);
      EXPECT_EQ(pin->dspIndex, static_cast<std::int32_t>(i));
      EXPECT_EQ(pin->dataType, row.dataType);
      // The address lies in the forwarded sampler, not in the module that was opened.
      EXPECT_EQ(pin->valueAddress, row.field(instance.table));
    }
    // Only count 10 gets here with slots left over: 8 and 9 stay without pins, because the last
    // row does not duplicate itself.
    for (std::int32_t slot = static_cast<std::int32_t>(c.rowsWithPins.size()); slot < c.count;
         ++slot) {
      EXPECT_EQ(instance.pinAt(slot), nullptr) << "slot " << slot;
    }
    // "Volts" is bound, so no pin asks the host for a buffer.
    EXPECT_EQ(instanceHost.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);
  }
}

TEST_F(ModulePinTable, TheSamplersOwnPinsAreBoundToItsOwnFields) {
  host.dsp.setPinCountAnswer(8);
  host.dsp.open();
  // The position is the DSP index and the value the table row, so "Volts", row 2, is DSP pin 1.
  const std::int32_t rowsWithPins[] = {0, 2, 3, 4, 5, 6, 7, 8};
  // Ends the test on a wrong count, before the loop dereferences pins that may not exist.
  ASSERT_EQ(sampler.pinCount(), 8);
  for (std::int32_t i = 0; i < 8; ++i) {
    const Row& row = rows[rowsWithPins[i]];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sampler.pinAt(i)->valueAddress, row.field(sampler));
    EXPECT_EQ(sampler.pinAt(i)->dataType, row.dataType);
    EXPECT_EQ(sampler.pinAt(i)->owner, &sampler);
  }
  EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);
}

}  // namespace
}  // namespace vorlanx
