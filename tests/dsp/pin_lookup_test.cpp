// pinAt: a pin only for positions holding a pin that open set up, null everywhere else.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "table_module.h"

namespace vorlanx {
namespace {

using test::pinRow;

class PinLookup : public ::testing::Test {
 protected:
  test::TableModule instance{
      {pinRow(PinDataType::Bool), pinRow(PinDataType::Float), pinRow(PinDataType::List)}};
  test::HostedDsp host{instance.descriptor()};
};

TEST_F(PinLookup, NothingBeforeOpen) {
  for (std::int32_t position : {0, 1, -1, INT_MAX}) EXPECT_EQ(instance.pinAt(position), nullptr);
}

TEST_F(PinLookup, SetUpPositionsAreOneArrayInDspOrder) {
  instance.openWith(host.dsp, 5);
  DspPin* first = instance.pinAt(0);
  ASSERT_NE(first, nullptr);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(instance.pinAt(i), first + i);
    EXPECT_EQ(instance.pinAt(i)->dspIndex, i);
  }
}

TEST_F(PinLookup, NegativePastTheArrayAndUnsetSlotsGiveNull) {
  instance.openWith(host.dsp, 5);  // slots 3 and 4 exist but are never set up
  for (std::int32_t position : {-1, -2, INT_MIN, 3, 4, 5, 1000, INT_MAX}) {
    EXPECT_EQ(instance.pinAt(position), nullptr) << position;
  }
}

TEST_F(PinLookup, AnOpenThatBuildsNothingLeavesNothing) {
  instance.openWith(host.dsp, 0);
  EXPECT_EQ(instance.pinAt(0), nullptr);
  instance.openWith(host.dsp, -3);
  EXPECT_EQ(instance.pinAt(0), nullptr);
}

}  // namespace
}  // namespace vorlanx
