// The pin array across repeated opens: a positive count replaces it, a count of 0 or less keeps
// it, and a count beyond what any module has is refused like a failed allocation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"
#include "table_module.h"

namespace vorlanx {
namespace {

using test::pinRow;
using test::TableModule;

class PinArrayLifetime : public ::testing::Test {
 protected:
  test::RecordingHost host;
  std::uint8_t flag = 0;
  TableModule instance{{pinRow(PinDataType::Bool, 0, &flag),
                        pinRow(PinDataType::AudioStream, PinFlag::AutoDuplicate)}};
};

// Run natively under LeakSanitizer, which reports an earlier array that was not released.
TEST_F(PinArrayLifetime, ASecondOpenBuildsAFreshArray) {
  instance.openWith(host, 2);
  instance.deliver(test::pinStateEvent(0, PinState::Streaming));
  ASSERT_EQ(instance.pinAt(0)->state, PinState::Streaming);

  host.clear();
  instance.openWith(host, 4);
  EXPECT_EQ(instance.pinCount(), 4);
  EXPECT_EQ(instance.asked.front(), 0);
  for (std::int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(instance.pinAt(i), nullptr);
    EXPECT_EQ(instance.pinAt(i)->dspIndex, i);
    EXPECT_EQ(instance.pinAt(i)->state, PinState::Static);
  }
  EXPECT_EQ(instance.pinAt(0)->valueAddress, &flag);
  EXPECT_EQ(host.countOf(DspHostOpcode::PinBuffer), 3u);
}

TEST_F(PinArrayLifetime, ACountOf0OrLessKeepsTheArrayAndItsPins) {
  instance.openWith(host, 3);
  DspPin* first = instance.pinAt(0);
  instance.deliver(test::pinStateEvent(2, PinState::Streaming));

  for (std::int32_t count : {0, -1, INT_MIN}) {
    SCOPED_TRACE(count);
    host.clear();
    instance.openWith(host, count);
    EXPECT_EQ(instance.pinAt(0), first);
    EXPECT_EQ(instance.pinCount(), 3);
    // Not set up again: the state delivered earlier is still there, and no buffer was asked for.
    EXPECT_EQ(instance.pinAt(2)->state, PinState::Streaming);
    EXPECT_EQ(host.countOf(DspHostOpcode::PinBuffer), 0u);
    EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, -1}));
  }
}

TEST_F(PinArrayLifetime, ACountAboveTheLimitLeavesNoArrayAndNoPins) {
  instance.openWith(host, 3);
  for (std::int32_t count : {DspModuleBase::MaxPins + 1, INT_MAX}) {
    SCOPED_TRACE(count);
    host.clear();
    instance.openWith(host, count);
    EXPECT_EQ(instance.pinCount(), 0);
    EXPECT_EQ(instance.pinAt(0), nullptr);
    EXPECT_EQ(host.countOf(DspHostOpcode::PinBuffer), 0u);
    instance.deliver(test::pinStateEvent(0, PinState::OneShot));
    EXPECT_TRUE(instance.seen.empty());
  }
  instance.openWith(host, 3);
  EXPECT_EQ(instance.pinCount(), 3);
}

TEST_F(PinArrayLifetime, ACountAtTheLimitIsBuilt) {
  instance.openWith(host, DspModuleBase::MaxPins);
  EXPECT_EQ(instance.pinCount(), DspModuleBase::MaxPins);
  ASSERT_NE(instance.pinAt(DspModuleBase::MaxPins - 1), nullptr);
  EXPECT_EQ(instance.pinAt(DspModuleBase::MaxPins - 1)->dspIndex, DspModuleBase::MaxPins - 1);
}

TEST(PinArrayClose, ClosingOpenedAndUnopenedInstancesFreesWhatTheyHold) {
  test::RecordingHost host;
  auto* unopened = new TableModule({pinRow(PinDataType::Bool)});
  auto* opened = new TableModule({pinRow(PinDataType::Bool)});
  opened->openWith(host, 2);
  host.clear();
  for (DspModuleBase* instance : {static_cast<DspModuleBase*>(unopened),
                                  static_cast<DspModuleBase*>(opened)}) {
    DspDescriptor* d = instance->descriptor();
    EXPECT_EQ(d->dispatcherEntry(d, DspOpcode::Close, 0, 0, nullptr, 0.0f), 1);
  }
  // Destruction makes no host call.
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace vorlanx
