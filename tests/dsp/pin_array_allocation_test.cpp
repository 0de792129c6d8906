// The pin array's storage: one allocation per building open, released by the next such open and by
// destruction, and a failed allocation leaving no array and no pins.
#include <gtest/gtest.h>

#include <cstdint>

#include "array_allocation_probe.h"
#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using test::pinRow;
namespace probe = test::array_allocation;

class PinArrayAllocation : public ::testing::Test {
 protected:
  std::size_t liveBefore = probe::live();
  // An unbound audio stream asks the host for its buffer: a pin set up in a missing array would.
  test::TableModule* instance =
      new test::TableModule({pinRow(PinDataType::AudioStream), pinRow(PinDataType::Bool)});
  test::HostedDsp host{instance->descriptor()};

  void TearDown() override {
    if (instance != nullptr) close();
    EXPECT_EQ(probe::live(), liveBefore);
  }
  void close() {
    host.dsp.close();
    instance = nullptr;
  }
};

TEST_F(PinArrayAllocation, OneArrayPerOpenAndNoneAfterClose) {
  instance->openWith(host.dsp, 2);
  EXPECT_EQ(probe::live(), liveBefore + 1);
  instance->openWith(host.dsp, 3);
  EXPECT_EQ(probe::live(), liveBefore + 1);  // the earlier array went
  instance->openWith(host.dsp, 0);
  EXPECT_EQ(probe::live(), liveBefore + 1);
  close();
  EXPECT_EQ(probe::live(), liveBefore);
}

TEST_F(PinArrayAllocation, AFailedAllocationLeavesNoArrayAndNoPins) {
  probe::failNext();
  instance->openWith(host.dsp, 2);
  EXPECT_EQ(probe::live(), liveBefore);
  EXPECT_EQ(instance->pinAt(0), nullptr);
  EXPECT_EQ(instance->pinAt(1), nullptr);
  EXPECT_EQ(instance->pinCount(), 0);
  EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);
  host.dsp.deliver(test::pinStateEvent(0, PinState::OneShot));
  EXPECT_TRUE(instance->seen.empty());
}

TEST_F(PinArrayAllocation, AFailedReopenReleasesTheEarlierArray) {
  instance->openWith(host.dsp, 2);
  ASSERT_NE(instance->pinAt(0), nullptr);
  probe::failNext();
  instance->openWith(host.dsp, 2);
  EXPECT_EQ(probe::live(), liveBefore);
  EXPECT_EQ(instance->pinAt(0), nullptr);
  EXPECT_EQ(instance->pinCount(), 0);

  // The next open that gets its storage works as ever.
  instance->openWith(host.dsp, 2);
  ASSERT_NE(instance->pinAt(1), nullptr);
  EXPECT_EQ(instance->pinAt(1)->dspIndex, 1);
}

}  // namespace
}  // namespace vorlanx
