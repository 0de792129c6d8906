// A DSP instance made without a host callback: every host call yields 0 and nothing is called,
// while the instance's own state still changes.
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

void VORLANX_CALL someRoutine(void*, std::int32_t, std::int32_t) noexcept {}
void someMember(DspModuleBase&) noexcept {}

// The host library drives the instance and watches its calls, so a call that slipped through to
// the library's callback would show in its log, or among the calls naming no instance it knows.
class DspWithoutHost : public ::testing::Test {
 protected:
  const std::uint64_t unknownBefore = vxhost::callback_registry::unknownDescriptorCalls();
  test::TableModule instance{{test::pinRow(PinDataType::AudioStream),
                              test::pinRow(PinDataType::Bool)},
                             nullptr};
  test::HostedDsp host{instance.descriptor()};
  void TearDown() override {
    EXPECT_TRUE(host.log.hostCalls().empty());
    EXPECT_EQ(vxhost::callback_registry::unknownDescriptorCalls(), unknownBefore);
  }
};

TEST_F(DspWithoutHost, HostCallsAnswer0) {
  for (std::int32_t opcode : {0, 3, 7, 8, 10, 14, 19, 22, -1}) {
    EXPECT_EQ(instance.callHost(opcode, 1, 2, &instance, 3.0f), 0) << opcode;
  }
  EXPECT_EQ(instance.sampleClock(), 0);
}

TEST_F(DspWithoutHost, PostingQueuesNothingAndAnswers0) {
  EXPECT_EQ(instance.postDelayedCall(100, &someMember), 0);
  EXPECT_EQ(instance.postEvent(100, 2, 3, 4, nullptr), 0);
}

TEST_F(DspWithoutHost, OpenCountsNoPinsYetAsksTheTable) {
  instance.openWith(host.dsp, 8);  // the answer is never asked for
  EXPECT_EQ(instance.asked, (std::vector<std::int32_t>{0, -1}));
  EXPECT_EQ(instance.pinAt(0), nullptr);
  EXPECT_EQ(instance.pinCount(), 0);
}

TEST_F(DspWithoutHost, SetProcessStillUpdatesTheDescriptor) {
  instance.setProcess({&someRoutine, {0, 0, 0}});
  EXPECT_EQ(instance.descriptor()->currentProcess, &someRoutine);
  EXPECT_EQ(instance.processRecord().routine, &someRoutine);
}

}  // namespace
}  // namespace vorlanx
