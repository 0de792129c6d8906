// Reading the pin table and deriving DSP indices by the flag rule.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_module.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/dsp_instance.h"

namespace vxhost::test {
namespace {

using vorlanx::PinDataType;
using vorlanx::PinDirection;
using vorlanx::PinFlag;

// The one row that is on the GUI side only is row 1, so it gets -1 and each later row has an index
// one below its row number: 9 rows, 8 DSP pins.
TEST(PinLayout, TheModulesNinePinsWithTheirDspIndices) {
  DspInstance dsp(module());
  const PinLayout& layout = dsp.readPinLayout();
  // An assertion that ends the test, because the loop below dereferences rows 0 to 8 without
  // asking whether they are there.
  ASSERT_EQ(layout.rowCount(), 9);
  EXPECT_EQ(layout.dspPinCount(), 8);
  // The count derived from the flags and the instance's own answer must agree, or the indices
  // would be shifted against the module's.
  EXPECT_EQ(dsp.pinCountAnswer(), 8);

  struct Expected {
    const char* name;
    std::int32_t dspIndex;
    std::int32_t direction;
    std::int32_t dataType;
    const char* defaultText;  // null: the row writes none
    std::uint32_t flags;
  };
  const Expected expected[] = {
      {"DSP 2 GUI - Out", 0, PinDirection::Out, PinDataType::Bool, nullptr, 0x30100},
      {"DSP 2 GUI - In", -1, PinDirection::In, PinDataType::Bool, nullptr, 0x30500},
      {"Volts", 1, PinDirection::In, PinDataType::AudioStream, nullptr, 0x20000},
      {"Bool", 2, PinDirection::Out, PinDataType::Bool, nullptr, 0x28402},
      {"Sampling Method", 3, PinDirection::Property, PinDataType::List, "1", 0x28402},
      {"Sample Rate (Hz)", 4, PinDirection::Property, PinDataType::Float, "40", 0x28402},
      {"Output FALSE if ", 5, PinDirection::Property, PinDataType::List, "0", 0x28402},
      {"Threshold (TH)", 6, PinDirection::Property, PinDataType::Float, "0", 0x28402},
      {"Invert output", 7, PinDirection::Property, PinDataType::Bool, "0", 0x28402},
  };
  for (std::int32_t row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    const PinInfo& pin = *layout.row(row);
    const Expected& e = expected[row];
    EXPECT_EQ(pin.name, e.name);
    EXPECT_EQ(pin.dspIndex, e.dspIndex);
    EXPECT_EQ(pin.direction, e.direction);
    EXPECT_EQ(pin.dataType, e.dataType);
    // A null text in the table stands for a row without a default, which is not the same as an
    // empty default; the text is compared only where there is one.
    EXPECT_EQ(pin.hasDefault, e.defaultText != nullptr);
    if (e.defaultText != nullptr) {
      EXPECT_EQ(pin.defaultText, e.defaultText);
    }
    EXPECT_EQ(pin.flags, e.flags);
    EXPECT_NE(pin.variable, nullptr);
    if (pin.onDspSide()) {
      // Compares addresses: looking a pin up by its DSP index must lead to the very entry of its
      // row, not to a copy. Row 1 has no index and is left out.
      EXPECT_EQ(layout.dspPin(pin.dspIndex), &pin);
    }
  }
  EXPECT_THAT(layout.row(4)->items, ::testing::ElementsAre("Start", "End", "Start/End", "All"));
  EXPECT_THAT(layout.row(6)->items, ::testing::ElementsAre("Eq to TH=0", "TH or Less"));
  // Valid DSP indices are 0 to 7 and valid rows 0 to 8. The first number past either end, and a
  // negative row, give null.
  EXPECT_EQ(layout.dspPin(8), nullptr);
  EXPECT_EQ(layout.row(9), nullptr);
  EXPECT_EQ(layout.row(-1), nullptr);
}

TEST(PinLayout, GuiOnlyRowsGetNoDspIndexAndLaterRowsCloseUp) {
  // A synthetic table: GuiSide alone is GUI-only; GuiSide with BothSides and BothSides alone are
  // not.
  const std::uint32_t flags[] = {PinFlag::GuiSide, 0, PinFlag::GuiSide | PinFlag::BothSides,
                                 PinFlag::GuiSide, PinFlag::BothSides};
  // The reader is called row by row until it returns false, which is how the table's end is told.
  // Rows 0 and 3 get -1, and rows 1, 2 and 4 take 0, 1 and 2 without a gap.
  const PinLayout layout = PinLayout::read([&](std::int32_t row, vorlanx::PinProperties& record) {
    if (row >= 5) return false;
    record.flags = flags[row];
    record.name = "pin";
    return true;
  });
  std::vector<std::int32_t> indices;
  for (const PinInfo& pin : layout.pins()) indices.push_back(pin.dspIndex);
  EXPECT_THAT(indices, ::testing::ElementsAre(-1, 0, 1, -1, 2));
  EXPECT_EQ(layout.dspPinCount(), 3);
}

TEST(PinLayout, AModuleThatNeverStopsDescribingPinsIsRefused) {
  // The reader here never returns false, so only the limit of 50 given as second argument ends the
  // reading.
  EXPECT_THROW(PinLayout::read([](std::int32_t, vorlanx::PinProperties&) { return true; }, 50),
               HostError);
}

TEST(PinLayout, FindsPinsByExactNameOrIgnoringCaseAndBlanks) {
  DspInstance dsp(module());
  const PinLayout& layout = dsp.readPinLayout();
  EXPECT_EQ(layout.findByName("Output FALSE if ")->row, 6);
  // The name in the table ends in a blank; people will not type it, so blanks at the ends and
  // letter case are ignored.
  EXPECT_EQ(layout.findByName("output false if")->row, 6);
  EXPECT_EQ(layout.findByName("  threshold (th) ")->row, 7);
  // The beginning of a name is not enough here: "Threshold" lacks the " (TH)".
  EXPECT_EQ(layout.findByName("Threshold"), nullptr);
}

}  // namespace
}  // namespace vxhost::test
