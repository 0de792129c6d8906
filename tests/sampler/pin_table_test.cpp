// The nine pins as the sampler describes them, and the DSP pins open builds from them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "call_log.h"
#include "dsp/dsp_module_base.h"
#include "sampler/pin_table.h"
#include "sampler/threshold_sampler.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"

namespace vorlanx::test {
namespace {

// Checks the pin table through three routes: the dispatcher call the host makes, getPinProperties
// called directly, and the DSP pins that exist after open. Both the row test and the open test
// walk expectedRows by table index and take the matching member address from boundField, so the
// two lists must keep the same order. Table indices and DSP indices differ, because one row has no
// DSP pin. The open test needs the layout read before open, since the pin count is answered there.
struct ExpectedRow {
  const char* name;
  std::int32_t direction;
  std::int32_t dataType;
  const char* defaultText;  // null: the row leaves the word alone
  const char* listText;
  std::uint32_t flags;
  std::int32_t dspIndex;  // -1: no DSP pin
};

// The position in this array is the table index the host asks for. "DSP 2 GUI - In" takes no DSP
// pin, so DSP indices lag by one after it: "Volts" is table index 2 but DSP pin 1, and nine rows
// give eight DSP pins.
const ExpectedRow expectedRows[] = {
    {"DSP 2 GUI - Out", 1, 4, nullptr, nullptr, 0x30100, 0},
    {"DSP 2 GUI - In", 0, 4, nullptr, nullptr, 0x30500, -1},
    {"Volts", 0, 5, nullptr, nullptr, 0x20000, 1},
    {"Bool", 1, 4, nullptr, nullptr, 0x28402, 2},
    {"Sampling Method", 3, 0, "1", "Start,End,Start/End,All", 0x28402, 3},
    {"Sample Rate (Hz)", 3, 6, "40", nullptr, 0x28402, 4},
    {"Output FALSE if ", 3, 0, "0", "Eq to TH=0,TH or Less", 0x28402, 5},
    {"Threshold (TH)", 3, 6, "0", nullptr, 0x28402, 6},
    {"Invert output", 3, 4, "0", nullptr, 0x28402, 7},
};

// Has no range check, so the index must be 0 to 8.
void* boundField(ThresholdSampler& s, std::int32_t index) {
  void* const fields[] = {&s.outValue,    &s.inValue,        &s.voltsBuffer,
                          &s.boolValue,   &s.samplingMethod, &s.sampleRateHz,
                          &s.falseIfMode, &s.threshold,      &s.invert};
  return fields[index];
}

// A record filled with a pattern, so that words a row leaves alone can be seen.
PinProperties patterned() {
  PinProperties record;
  std::memset(&record, 0xA5, sizeof record);
  return record;
}

class SamplerPinTable : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SamplerPinTable, RowAsTheHostReadsIt) {
  const std::int32_t index = GetParam();
  const ExpectedRow& row = expectedRows[index];
  ThresholdSampler sampler(nullptr, nullptr);
  DspDescriptor* d = sampler.descriptor();
  PinProperties record = patterned();
  const PinProperties before = record;
  // Fatal on failure, because the string checks below would otherwise follow pointers still
  // holding the fill pattern.
  ASSERT_EQ(d->dispatcherEntry(d, 6, index, 0, &record, 0.0f), 1);

  EXPECT_EQ(record.variable, boundField(sampler, index));
  EXPECT_EQ(record.direction, row.direction);
  EXPECT_EQ(record.dataType, row.dataType);
  EXPECT_STREQ(record.name, row.name);
  EXPECT_EQ(record.flags, row.flags);
  if (row.defaultText != nullptr) {
    EXPECT_STREQ(record.defaultText, row.defaultText);
  } else {
    // Compares the pointer itself, since the pattern is not an address that can be read as text.
    EXPECT_EQ(record.defaultText, before.defaultText);
  }
  if (row.listText != nullptr) {
    EXPECT_STREQ(record.listText, row.listText);
  } else {
    EXPECT_EQ(record.listText, before.listText);
  }
  EXPECT_EQ(record.reserved, before.reserved);
}

// Range excludes its end, so this runs rows 0 to 8.
INSTANTIATE_TEST_SUITE_P(Rows, SamplerPinTable, ::testing::Range(0, 9),
                         [](const auto& info) { return "Row" + std::to_string(info.param); });

TEST(SamplerPinTable, UnknownIndicesAnswerFalseAndWriteNothing) {
  ThresholdSampler sampler(nullptr, nullptr);
  DspDescriptor* d = sampler.descriptor();
  // 9 is the first index past the table; the negative values would pass a check of the upper bound
  // alone.
  for (std::int32_t index : {9, 100, -1, -9, INT32_MIN}) {
    PinProperties record = patterned();
    const PinProperties before = record;
    EXPECT_EQ(d->dispatcherEntry(d, 6, index, 0, &record, 0.0f), 0) << index;
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << index;
  }
}

// Two live samplers must answer with different addresses, which a table of addresses shared
// between instances could not do.
TEST(SamplerPinTable, EachInstanceGivesItsOwnAddresses) {
  ThresholdSampler first(nullptr, nullptr);
  ThresholdSampler second(nullptr, nullptr);
  PinProperties a{};
  PinProperties b{};
  ASSERT_TRUE(first.getPinProperties(TablePin::Volts, &a));
  ASSERT_TRUE(second.getPinProperties(TablePin::Volts, &b));
  EXPECT_EQ(a.variable, &first.voltsBuffer);
  EXPECT_EQ(b.variable, &second.voltsBuffer);
}

TEST(SamplerPinTable, OpenBuildsEightDspPinsBoundToTheirFields) {
  // An instance of the test's own, served by the host library, which reads the pin table and
  // answers eight DSP pins before opening it.
  ThresholdSampler sampler(vxhost::callback_registry::callback(), nullptr);
  vxhost::DspInstance host(sampler.descriptor(), vxhost::Ownership::Caller);
  CallLog calls;
  host.setObserver(&calls);
  host.readPinLayout();
  ASSERT_EQ(host.pinCountAnswer(), 8);
  host.open();
  for (std::int32_t index = 0; index < 9; ++index) {
    const ExpectedRow& row = expectedRows[index];
    // Skips "DSP 2 GUI - In", which leaves eight pins to compare.
    if (row.dspIndex < 0) continue;
    SCOPED_TRACE(row.name);
    const DspPin* pin = sampler.pinAt(row.dspIndex);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->dspIndex, row.dspIndex);
    EXPECT_EQ(pin->valueAddress, boundField(sampler, index));
    EXPECT_EQ(pin->dataType, row.dataType);
  }
  // "Volts" is bound, so no pin asked the host for a buffer.
  EXPECT_EQ(calls.hostCallCount(DspHostOpcode::PinBuffer), 0u);
  // The log is declared after the host and so is destroyed first; detaching it keeps the host from
  // holding a pointer to a dead observer.
  host.setObserver(nullptr);
}

}  // namespace
}  // namespace vorlanx::test
