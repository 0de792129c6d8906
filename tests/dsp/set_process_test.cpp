// Selecting the per-block routine: when the record counts as changed, what is stored, and what the
// host sees while it handles opcode 22.
#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

// Distinct bodies, so that no optimiser folds them into one address.
int routineARuns = 0;
int routineBRuns = 0;
void VORLANX_CALL routineA(void*, std::int32_t, std::int32_t) noexcept { ++routineARuns; }
void VORLANX_CALL routineB(void*, std::int32_t, std::int32_t) noexcept { routineBRuns += 2; }

bool sameRecord(const ProcessRecord& a, const ProcessRecord& b) {
  return a.routine == b.routine && a.extra[0] == b.extra[0] && a.extra[1] == b.extra[1] &&
         a.extra[2] == b.extra[2];
}

class SetProcess : public ::testing::Test {
 protected:
  DspModuleBase instance{test::hostCallback(), nullptr};
  test::HostedDsp host{instance.descriptor()};

  // Selects record and answers whether the host was told; checks that the descriptor word and the
  // stored record agree afterwards.
  bool select(ProcessRecord record) {
    host.log.clear();
    instance.setProcess(record);
    EXPECT_EQ(instance.descriptor()->currentProcess, instance.processRecord().routine);
    return host.log.hostCallCount(DspHostOpcode::ProcessChanged) == 1 &&
           host.log.hostCalls().size() == 1;
  }
  // The routine word the host found in the descriptor while it was told of the change.
  const void* routineSeen() const {
    const auto calls = host.log.hostCallsOf(DspHostOpcode::ProcessChanged);
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty() || !calls[0].routineSeen.has_value()) {
      ADD_FAILURE() << "no routine word seen";
      return &marker;
    }
    return address(*calls[0].routineSeen);
  }
  static const void* address(ProcessRoutine routine) {
    return reinterpret_cast<const void*>(routine);
  }
  static inline const int marker = 0;
};

TEST_F(SetProcess, TheCurrentRecordSendsNothing) {
  EXPECT_FALSE(select({&idleRoutine, {0, 0, 0}}));
  EXPECT_TRUE(host.log.hostCalls().empty());
}

TEST_F(SetProcess, AnotherRoutineIsWrittenBeforeTheHostIsTold) {
  ASSERT_TRUE(select({&routineA, {0, 0, 0}}));
  const test::LoggedCall call = host.log.hostCalls()[0];
  EXPECT_EQ(call.descriptor, instance.descriptor());
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.pointer, nullptr);
  EXPECT_EQ(call.option, 0.0f);
  EXPECT_EQ(routineSeen(), address(&routineA));
  EXPECT_TRUE(sameRecord(instance.processRecord(), {&routineA, {0, 0, 0}}));

  // The host calls the word it finds.
  const int before = routineARuns;
  host.dsp.process(0, 16);
  EXPECT_EQ(routineARuns, before + 1);

  EXPECT_FALSE(select({&routineA, {0, 0, 0}}));
  ASSERT_TRUE(select({&routineB, {0, 0, 0}}));
  EXPECT_EQ(routineSeen(), address(&routineB));
}

TEST_F(SetProcess, AChangedExtraWordCountsWhenTheRoutineIsSet) {
  ASSERT_TRUE(select({&routineA, {0, 0, 0}}));
  for (int word = 0; word < 3; ++word) {
    SCOPED_TRACE(word);
    ProcessRecord changed{&routineA, {0, 0, 0}};
    changed.extra[word] = 7 + word;
    EXPECT_TRUE(select(changed));
    EXPECT_EQ(routineSeen(), address(&routineA));
    EXPECT_TRUE(sameRecord(instance.processRecord(), changed));
    EXPECT_FALSE(select(changed));
    EXPECT_TRUE(select({&routineA, {0, 0, 0}}));
  }
}

TEST_F(SetProcess, TwoNullRoutinesAreEqualWhateverTheirExtraWords) {
  ASSERT_TRUE(select({nullptr, {1, 2, 3}}));
  EXPECT_EQ(instance.descriptor()->currentProcess, nullptr);
  EXPECT_EQ(routineSeen(), nullptr);

  EXPECT_FALSE(select({nullptr, {4, 5, 6}}));
  // Nothing is stored either.
  EXPECT_TRUE(sameRecord(instance.processRecord(), {nullptr, {1, 2, 3}}));
}

TEST(SetProcessWithoutHost, StillUpdatesRecordAndDescriptor) {
  const auto unknownBefore = vxhost::callback_registry::unknownDescriptorCalls();
  DspModuleBase instance(nullptr, nullptr);
  test::HostedDsp host{instance.descriptor()};
  instance.setProcess({&routineB, {9, 0, 0}});
  EXPECT_EQ(instance.descriptor()->currentProcess, &routineB);
  EXPECT_TRUE(sameRecord(instance.processRecord(), {&routineB, {9, 0, 0}}));
  EXPECT_TRUE(host.log.hostCalls().empty());
  EXPECT_EQ(vxhost::callback_registry::unknownDescriptorCalls(), unknownBefore);
}

}  // namespace
}  // namespace vorlanx
