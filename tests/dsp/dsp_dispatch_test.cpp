// The DSP dispatcher: every opcode the host may send, reaching the right hook with the right
// arguments and answering the right result. Requests go through the descriptor's dispatcher
// entry, as the host library sends them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"

namespace vorlanx {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;

// Stands in for the module's virtual hooks. Wrapped in StrictMock, a hook call without a matching
// expectation fails the test, so each test also proves that no other mocked hook ran.
class MockDsp : public DspModuleBase {
 public:
  MockDsp() : DspModuleBase(test::hostCallback(), nullptr) {}
  // The flag lives outside the object, so a test can still read it once the instance has been
  // deleted.
  ~MockDsp() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  bool* destroyed = nullptr;
  MOCK_METHOD(void, onPinStateChange, (DspPin*), (noexcept, override));
  MOCK_METHOD(void, handleEvent, (HostEvent*), (noexcept, override));
  MOCK_METHOD(void, open, (), (noexcept, override));
  MOCK_METHOD(void, close, (), (noexcept, override));
  MOCK_METHOD(void, spareHook, (std::int32_t, std::int32_t), (noexcept, override));
  MOCK_METHOD(void, setSampleRate, (float), (noexcept, override));
  MOCK_METHOD(void, setBlockSize, (std::int32_t), (noexcept, override));
  MOCK_METHOD(bool, getPinProperties, (std::int32_t, PinProperties*), (noexcept, override));
  MOCK_METHOD(bool, spareQueryA, (std::int32_t), (noexcept, override));
  MOCK_METHOD(bool, spareQueryB, (std::int32_t), (noexcept, override));
  MOCK_METHOD(void, onOpcode8, (), (noexcept, override));
  MOCK_METHOD(void, onOpcode8Index, (std::int32_t), (noexcept, override));
  MOCK_METHOD(void, onEventType2, (std::int32_t, std::int32_t, std::int16_t), (noexcept, override));
  MOCK_METHOD(void, onOpcode12, (std::int32_t, std::int32_t, void*), (noexcept, override));
};

// Sends one raw request. Tests fill the words an opcode should ignore with odd values, so a
// dispatcher reading the wrong word passes something the expectation does not match.
HostResult send(test::HostedDsp& host, std::int32_t opcode, std::int32_t index = 0,
                std::int32_t value = 0, void* pointer = nullptr, float option = 0.0f) {
  return host.dsp.dispatch(opcode, index, value, pointer, option);
}

int marker;  // an address to pass as the pointer argument

class DspDispatch : public ::testing::Test {
 protected:
  // Must be declared before the host, which is built from this instance's descriptor; members are
  // destroyed in reverse order, so the host also goes first.
  StrictMock<MockDsp> instance;
  test::HostedDsp host{instance.descriptor()};
};

TEST_F(DspDispatch, Opcode0Opens) {
  EXPECT_CALL(instance, open());
  EXPECT_EQ(send(host, 0, 4, 5, &marker, 1.5f), 0);
}

TEST_F(DspDispatch, Opcode2TakesTheRateFromTheOptionNotTheValue) {
  // The value word holds 96000 and the option 48000.5, so reading the wrong word fails, and so
  // does cutting the rate to an integer.
  EXPECT_CALL(instance, setSampleRate(48000.5f));
  EXPECT_EQ(send(host, 2, 3, 96000, &marker, 48000.5f), 0);
}

TEST_F(DspDispatch, Opcode3TakesTheBlockSizeFromTheValue) {
  EXPECT_CALL(instance, setBlockSize(256));
  EXPECT_EQ(send(host, 3, 7, 256, &marker, 99.5f), 0);
}

TEST_F(DspDispatch, Opcode6PassesTheHostRecordOnUnclearedAndAnswersTheHooksResult) {
  PinProperties record;
  // A recognisable fill: the mocked hook writes nothing, so if the dispatcher cleared or altered
  // the record, the byte comparison at the end would show it.
  std::memset(&record, 0x5A, sizeof record);
  unsigned char before[sizeof record];
  std::memcpy(before, &record, sizeof record);

  EXPECT_CALL(instance, getPinProperties(5, &record)).WillOnce(Return(true));
  EXPECT_EQ(send(host, 6, 5, 9, &record, 2.0f), 1);
  // The negative index reaches the hook unchanged: judging the range is the hook's work, and its
  // false becomes the answer 0.
  EXPECT_CALL(instance, getPinProperties(-2, &record)).WillOnce(Return(false));
  EXPECT_EQ(send(host, 6, -2, 0, &record), 0);
  EXPECT_EQ(std::memcmp(before, &record, sizeof record), 0);
}

TEST_F(DspDispatch, Opcode6WithoutARecordAnswers0AndAsksNothing) {
  // No expectation is set, so asking the hook with a null record would fail the test.
  EXPECT_EQ(send(host, 6, 0, 0, nullptr), 0);
}

TEST_F(DspDispatch, Opcode8RunsTheIndexHookOnlyForPositiveIndices) {
  struct Case {
    std::int32_t index;
    bool indexHook;
  };
  // Indices 0 and 1 sit on either side of the limit; the extremes show that only the sign and zero
  // decide.
  for (const Case c : {Case{5, true}, Case{1, true}, Case{INT_MAX, true}, Case{0, false},
                       Case{-1, false}, Case{INT_MIN, false}}) {
    SCOPED_TRACE(c.index);
    // Holds for one pass of the loop and requires the plain hook to run before the index hook. The
    // expectations are verified at the end of the pass, so a missing call is reported under its
    // own index.
    InSequence order;
    EXPECT_CALL(instance, onOpcode8());
    if (c.indexHook) EXPECT_CALL(instance, onOpcode8Index(c.index));
    EXPECT_EQ(send(host, 8, c.index, 3, &marker, 1.0f), 0);
    ::testing::Mock::VerifyAndClearExpectations(&instance);
  }
}

TEST_F(DspDispatch, Opcode12PassesValueBeforeIndex) {
  // Index 5 and value 6 differ on purpose: the hook takes the value first, so it must see (6, 5),
  // and swapped arguments would not match.
  EXPECT_CALL(instance, onOpcode12(6, 5, &marker));
  EXPECT_EQ(send(host, 12, 5, 6, &marker, 0.25f), 0);
}

TEST_F(DspDispatch, Opcode13AnswersARecordNamingTheLiveProcessRecord) {
  // The integer result carries the address of a record, so it is cast back to a pointer before
  // use.
  const auto* info = reinterpret_cast<const ProcessRecordInfo*>(send(host, 13));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, 1);
  // Four 32-bit words: a 32-bit routine address and the three extra words.
  EXPECT_EQ(info->recordSize, 16);
  EXPECT_EQ(info->reserved, 0);
  ASSERT_NE(info->record, nullptr);
  EXPECT_EQ(info->record->routine, &idleRoutine);

  // The record named is the instance's own, not a copy: it follows setProcess.
  instance.setProcess({nullptr, {4, 5, 6}});
  // Read through the pointer obtained before setProcess, without a second request; a snapshot
  // would still name the idle routine here.
  EXPECT_EQ(info->record->routine, nullptr);
  EXPECT_EQ(info->record->extra[0], 4);
  EXPECT_EQ(info->record->extra[2], 6);
}

TEST_F(DspDispatch, Opcode13AnswerStaysReadableAfterOtherRequests) {
  StrictMock<MockDsp> other;
  test::HostedDsp otherHost{other.descriptor()};
  // Both answers are held at once. If the instances shared one answer buffer, the second request
  // would overwrite the first and both pointers would name the same process record.
  const auto* mine = reinterpret_cast<const ProcessRecordInfo*>(send(host, 13));
  const auto* theirs = reinterpret_cast<const ProcessRecordInfo*>(send(otherHost, 13));
  // An opcode without an action, then the same question again: neither may spoil the answer
  // already handed out.
  send(host, 4);
  send(host, 13);
  other.setProcess({nullptr, {1, 0, 0}});

  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(mine->kind, 1);
  EXPECT_EQ(mine->recordSize, 16);
  // The change was made on the other instance, so this one still names the idle routine while the
  // other shows null.
  EXPECT_EQ(mine->record->routine, &idleRoutine);
  EXPECT_EQ(theirs->record->routine, nullptr);
  EXPECT_NE(mine->record, theirs->record);
}

TEST_F(DspDispatch, ANullDescriptorAnswers0) {
  // Calls the entry directly to pass a null descriptor. Opcode 0 would otherwise open an instance
  // and 13 would answer an address, so both need the null test to come first.
  EXPECT_EQ(instance.descriptor()->dispatcherEntry(nullptr, 0, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(instance.descriptor()->dispatcherEntry(nullptr, 13, 0, 0, nullptr, 0.0f), 0);
}

TEST(DspDispatchClose, Opcode1ClosesThenDeletesAndAnswers1) {
  bool destroyed = false;
  // Made with new because the dispatcher deletes it on opcode 1; the test must neither delete it
  // again nor touch it after the request.
  auto* instance = new StrictMock<MockDsp>();
  instance->destroyed = &destroyed;
  test::HostedDsp host{instance->descriptor()};
  // The action runs inside close and finds the flag still false, which proves that deletion comes
  // after the hook and not before it.
  EXPECT_CALL(*instance, close()).WillOnce([&] { EXPECT_FALSE(destroyed); });
  EXPECT_EQ(send(host, 1, 2, 3, &marker, 4.0f), 1);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(host.dsp.closed());
  // The log belongs to the host object, so reading it does not touch the deleted instance.
  EXPECT_TRUE(host.log.hostCalls().empty());
}

// Opcodes without an action: no hook, no host call, no change to the descriptor.
class DspDispatchIgnored : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(DspDispatchIgnored, Answers0AndChangesNothing) {
  StrictMock<MockDsp> instance;
  test::HostedDsp host{instance.descriptor()};
  unsigned char before[sizeof(DspDescriptor)];
  // Copies the whole descriptor, so the later comparison covers its entries and current routine as
  // well as its plain words.
  std::memcpy(before, instance.descriptor(), sizeof before);

  EXPECT_EQ(send(host, GetParam(), 1, 2, &marker, 3.0f), 0);
  EXPECT_EQ(std::memcmp(before, instance.descriptor(), sizeof before), 0);
  EXPECT_TRUE(host.log.hostCalls().empty());
}

// Covers the gaps between the handled opcodes, numbers beyond them and both ends of the integer
// range. The -13 would be answered like 13 if the sign were dropped.
INSTANTIATE_TEST_SUITE_P(Opcodes, DspDispatchIgnored,
                         ::testing::Values(4, 5, 7, 9, 10, 11, 14, 15, 21, 22, 100, INT_MAX, -1,
                                           -13, INT_MIN));

// The same opcodes on the base's own hooks: the stored rate and block size stay.
TEST(DspDispatchStored, IgnoredOpcodesLeaveRateAndBlockSize) {
  DspModuleBase instance(test::hostCallback(), nullptr);
  test::HostedDsp host{instance.descriptor()};
  // The value 77 and the option 0.5 would appear as the block size or the rate if one of these
  // opcodes stored its arguments.
  for (std::int32_t opcode : {4, 5, 7, 9, 10, 11, 14, -1}) send(host, opcode, 0, 77, nullptr, 0.5f);
  EXPECT_EQ(instance.sampleRate(), 44100.0f);
  EXPECT_EQ(instance.blockSize(), 1024);
}

TEST(DspDispatchStored, RateAndBlockSizeAreStoredWithoutARangeTest) {
  DspModuleBase instance(test::hostCallback(), nullptr);
  test::HostedDsp host{instance.descriptor()};
  struct Case {
    float rate;
    std::int32_t size;
  };
  // Zero, negative and very large settings must come back exactly as sent. The unused words, 12345
  // for the rate and 8.0 for the size, differ from what is expected.
  for (const Case c : {Case{22050.0f, 256}, Case{0.0f, 0}, Case{-1.0f, -64}, Case{1e9f, INT_MAX}}) {
    send(host, 2, 0, 12345, nullptr, c.rate);
    send(host, 3, 0, c.size, nullptr, 8.0f);
    EXPECT_EQ(instance.sampleRate(), c.rate);
    EXPECT_EQ(instance.blockSize(), c.size);
  }
  EXPECT_TRUE(host.log.hostCalls().empty());
}

}  // namespace
}  // namespace vorlanx
