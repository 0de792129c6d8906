// Selecting the per-block routine: when the record counts as changed, what is stored, and what the
// host sees while it handles opcode 22.
#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"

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
  test::RecordingHost host;
  DspModuleBase instance{&test::RecordingHost::callback, nullptr};

  // Selects record and answers whether the host was told; checks that the descriptor word and the
  // stored record agree afterwards.
  bool select(ProcessRecord record) {
    host.clear();
    instance.setProcess(record);
    EXPECT_EQ(instance.descriptor()->currentProcess, instance.processRecord().routine);
    return host.countOf(DspHostOpcode::ProcessChanged) == 1 && host.calls().size() == 1;
  }
};

TEST_F(SetProcess, TheCurrentRecordSendsNothing) {
  EXPECT_FALSE(select({&idleRoutine, {0, 0, 0}}));
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(SetProcess, AnotherRoutineIsWrittenBeforeTheHostIsTold) {
  ASSERT_TRUE(select({&routineA, {0, 0, 0}}));
  const test::HostCall& call = host.calls()[0];
  EXPECT_EQ(call.descriptor, instance.descriptor());
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.pointer, nullptr);
  EXPECT_EQ(call.option, 0.0f);
  ASSERT_TRUE(call.routineSeen.has_value());
  EXPECT_EQ(*call.routineSeen, &routineA);
  EXPECT_TRUE(sameRecord(instance.processRecord(), {&routineA, {0, 0, 0}}));

  // The host calls the word it finds.
  const int before = routineARuns;
  instance.descriptor()->currentProcess(instance.descriptor()->object, 0, 16);
  EXPECT_EQ(routineARuns, before + 1);

  EXPECT_FALSE(select({&routineA, {0, 0, 0}}));
  ASSERT_TRUE(select({&routineB, {0, 0, 0}}));
  EXPECT_EQ(*host.calls()[0].routineSeen, &routineB);
}

TEST_F(SetProcess, AChangedExtraWordCountsWhenTheRoutineIsSet) {
  ASSERT_TRUE(select({&routineA, {0, 0, 0}}));
  for (int word = 0; word < 3; ++word) {
    SCOPED_TRACE(word);
    ProcessRecord changed{&routineA, {0, 0, 0}};
    changed.extra[word] = 7 + word;
    EXPECT_TRUE(select(changed));
    EXPECT_EQ(*host.calls()[0].routineSeen, &routineA);
    EXPECT_TRUE(sameRecord(instance.processRecord(), changed));
    EXPECT_FALSE(select(changed));
    EXPECT_TRUE(select({&routineA, {0, 0, 0}}));
  }
}

TEST_F(SetProcess, TwoNullRoutinesAreEqualWhateverTheirExtraWords) {
  ASSERT_TRUE(select({nullptr, {1, 2, 3}}));
  EXPECT_EQ(instance.descriptor()->currentProcess, nullptr);
  ASSERT_TRUE(host.calls()[0].routineSeen.has_value());
  EXPECT_EQ(*host.calls()[0].routineSeen, nullptr);

  EXPECT_FALSE(select({nullptr, {4, 5, 6}}));
  // Nothing is stored either.
  EXPECT_TRUE(sameRecord(instance.processRecord(), {nullptr, {1, 2, 3}}));
}

TEST(SetProcessWithoutHost, StillUpdatesRecordAndDescriptor) {
  test::RecordingHost host;
  DspModuleBase instance(nullptr, nullptr);
  instance.setProcess({&routineB, {9, 0, 0}});
  EXPECT_EQ(instance.descriptor()->currentProcess, &routineB);
  EXPECT_TRUE(sameRecord(instance.processRecord(), {&routineB, {9, 0, 0}}));
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace vorlanx
