// The pin array across repeated opens: a positive count replaces it, a count of 0 or less keeps
// it, and a count beyond what any module has is refused like a failed allocation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using test::pinRow;
using test::TableModule;

class PinArrayLifetime : public ::testing::Test {
 protected:
  std::uint8_t flag = 0;
  TableModule instance{{pinRow(PinDataType::Bool, 0, &flag),
                        pinRow(PinDataType::AudioStream, PinFlag::AutoDuplicate)}};
  test::HostedDsp host{instance.descriptor()};
  void deliver(const HostEvent& event) { host.dsp.deliver(event); }
};

// Run natively under LeakSanitizer, which reports an earlier array that was not released.
TEST_F(PinArrayLifetime, ASecondOpenBuildsAFreshArray) {
  instance.openWith(host.dsp, 2);
  deliver(test::pinStateEvent(0, PinState::Streaming));
  ASSERT_EQ(instance.pinAt(0)->state, PinState::Streaming);

  host.log.clear();
  instance.openWith(host.dsp, 4);
  EXPECT_EQ(instance.pinCount(), 4);
  EXPECT_EQ(instance.asked.front(), 0);
  for (std::int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(instance.pinAt(i), nullptr);
    EXPECT_EQ(instance.pinAt(i)->dspIndex, i);
    EXPECT_EQ(instance.pinAt(i)->state, PinState::Static);
  }
  EXPECT_EQ(instance.pinAt(0)->valueAddress, &flag);
  EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::PinBuffer), 3u);
}

TEST_F(PinArrayLifetime, ACountOf0OrLessKeepsTheArrayAndItsPins) {
  instance.openWith(host.dsp, 3);
  DspPin* first = instance.pinAt(0);
  deliver(test::pinStateEvent(2, PinState::Streaming));

  for (std::int32_t count : {0, -1, INT_MIN}) {
    SCOPED_TRACE(count);
    host.log.clear();
    instance.openWith(host.dsp, count);
    EXPECT_EQ(instance.pinAt(0), first);
    EXPECT_EQ(instance.pinCount(), 3);
    // Not set up again: the state delivered earlier is still there, and no buffer was asked for.
    EXPECT_EQ(instance.pinAt(2)->state, PinState::Streaming);
    EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);
    EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, -1}));
  }
}

TEST_F(PinArrayLifetime, ACountAboveTheLimitLeavesNoArrayAndNoPins) {
  instance.openWith(host.dsp, 3);
  for (std::int32_t count : {DspModuleBase::MaxPins + 1, INT_MAX}) {
    SCOPED_TRACE(count);
    host.log.clear();
    instance.openWith(host.dsp, count);
    EXPECT_EQ(instance.pinCount(), 0);
    EXPECT_EQ(instance.pinAt(0), nullptr);
    EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);
    deliver(test::pinStateEvent(0, PinState::OneShot));
    EXPECT_TRUE(instance.seen.empty());
  }
  instance.openWith(host.dsp, 3);
  EXPECT_EQ(instance.pinCount(), 3);
}

TEST_F(PinArrayLifetime, ACountAtTheLimitIsBuilt) {
  instance.openWith(host.dsp, DspModuleBase::MaxPins);
  EXPECT_EQ(instance.pinCount(), DspModuleBase::MaxPins);
  ASSERT_NE(instance.pinAt(DspModuleBase::MaxPins - 1), nullptr);
  EXPECT_EQ(instance.pinAt(DspModuleBase::MaxPins - 1)->dspIndex, DspModuleBase::MaxPins - 1);
}

TEST(PinArrayClose, ClosingOpenedAndUnopenedInstancesFreesWhatTheyHold) {
  auto* unopened = new TableModule({pinRow(PinDataType::Bool)});
  auto* opened = new TableModule({pinRow(PinDataType::Bool)});
  test::HostedDsp unopenedHost{unopened->descriptor()};
  test::HostedDsp openedHost{opened->descriptor()};
  opened->openWith(openedHost.dsp, 2);
  openedHost.log.clear();
  for (test::HostedDsp* host : {&unopenedHost, &openedHost}) {
    EXPECT_EQ(host->dsp.dispatch(DspOpcode::Close), 1);
    EXPECT_TRUE(host->dsp.closed());
    // Destruction makes no host call.
    EXPECT_TRUE(host->log.hostCalls().empty());
  }
}

}  // namespace
}  // namespace vorlanx
