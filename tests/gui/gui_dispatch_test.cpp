// The GUI dispatcher: every opcode the host may send, reaching the right hook with the right
// arguments in the right order, and the result it answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "gui/gui_module_base.h"
#include "hosted_instance.h"

namespace vorlanx {
namespace {

using ::testing::AllOf;
using ::testing::Field;
using ::testing::Return;
using ::testing::StrictMock;

// Sends each opcode from 0 to 12, and several outside that range, through the host wrapper and
// watches which hook of a mocked instance runs. StrictMock makes a hook call without an
// expectation a failure, so each test also shows that no other mocked hook ran. Index, value,
// pointer and option mostly get different values, so swapped arguments show up. The answer is 0
// except for opcode 1, which gives 1, and opcode 10, which passes on its hook's result.
class MockGui : public GuiModuleBase {
 public:
  MockGui() : GuiModuleBase(test::hostCallback(), nullptr) {}
  ~MockGui() override {
    if (destroyed != nullptr) *destroyed = true;
  }
  // Points outside the instance, because the flag is read after the instance is gone. Null means
  // that nobody is watching.
  bool* destroyed = nullptr;

  MOCK_METHOD(void, initialise, (bool), (noexcept, override));
  MOCK_METHOD(void, close, (), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode2, (std::int32_t, void*), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode3, (void*, float, IndexValuePair), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode4, (void*, float, IndexValuePair), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode5, (void*, float, IndexValuePair), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode8, (void*), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode9, (void*), (noexcept, override));
  MOCK_METHOD(bool, onGuiOpcode10, (), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode11, (std::int32_t), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode12, (std::int32_t), (noexcept, override));
  MOCK_METHOD(void, onGuiOpcode6, (std::int32_t, std::int32_t, void*), (noexcept, override));
  MOCK_METHOD(void, guiPinChanged, (GuiPinRef*), (noexcept, override));
};

// The defaults let a test name only the arguments it cares about, in the order dispatch takes
// them.
HostResult send(test::HostedGui& host, std::int32_t opcode, std::int32_t index = 0,
                std::int32_t value = 0, void* pointer = nullptr, float option = 0.0f) {
  return host.gui.dispatch(opcode, index, value, pointer, option);
}

// Matches member by member, so a mismatch report names the field and IndexValuePair needs no
// comparison of its own.
auto pair(std::int32_t index, std::int32_t value) {
  return AllOf(Field(&IndexValuePair::index, index), Field(&IndexValuePair::value, value));
}

int marker;  // an address to pass as the pointer argument

class GuiDispatch : public ::testing::Test {
 protected:
  StrictMock<MockGui> instance;
  // Declared after instance because it is built from that instance's descriptor. Members are
  // destroyed in reverse order, so the host goes first.
  test::HostedGui host{instance.descriptor()};
  // Holds for every test of this fixture: dispatching an opcode must not by itself call back into
  // the host.
  void TearDown() override { EXPECT_TRUE(host.log.hostCalls().empty()); }
};

TEST_F(GuiDispatch, Opcode0FlagIsTrueExactlyForIndex1) {
  // 257 has a low byte of 1, so a flag taken from a narrowed index would wrongly be true for it.
  for (std::int32_t index : {1, 0, 2, -1, INT_MIN, INT_MAX, 257}) {
    SCOPED_TRACE(index);
    EXPECT_CALL(instance, initialise(index == 1));
    // Value and option stay at 1 for every index, so a flag taken from either would fail for the
    // indexes other than 1.
    EXPECT_EQ(send(host, 0, index, 1, &marker, 1.0f), 0);
    ::testing::Mock::VerifyAndClearExpectations(&instance);
  }
}

TEST_F(GuiDispatch, Opcode2PassesIndexAndPointer) {
  EXPECT_CALL(instance, onGuiOpcode2(5, &marker));
  EXPECT_EQ(send(host, 2, 5, 6, &marker, 0.25f), 0);
}

TEST_F(GuiDispatch, Opcodes3To5PassThePairAfterPointerAndOption) {
  EXPECT_CALL(instance, onGuiOpcode3(&marker, 0.25f, pair(5, 6)));
  EXPECT_EQ(send(host, 3, 5, 6, &marker, 0.25f), 0);
  EXPECT_CALL(instance, onGuiOpcode4(&marker, -1.5f, pair(-7, 8)));
  EXPECT_EQ(send(host, 4, -7, 8, &marker, -1.5f), 0);
  // A null pointer and the extreme integers must arrive unchanged.
  EXPECT_CALL(instance, onGuiOpcode5(nullptr, 3.0f, pair(INT_MAX, INT_MIN)));
  EXPECT_EQ(send(host, 5, INT_MAX, INT_MIN, nullptr, 3.0f), 0);
}

TEST_F(GuiDispatch, Opcode6PassesValueBeforeIndex) {
  // The host sends index 5 and value 6, and the hook gets 6 first and then 5, the reverse of the
  // order they are sent in.
  EXPECT_CALL(instance, onGuiOpcode6(6, 5, &marker));
  EXPECT_EQ(send(host, 6, 5, 6, &marker, 0.25f), 0);
}

TEST_F(GuiDispatch, Opcode7HandsAHandleOnTheRowAndThisInstance) {
  // The handle is checked inside the hook, as the dispatcher need not keep it once the hook
  // returns. Its index is the 3 that was sent; the value 9 plays no part.
  EXPECT_CALL(instance, guiPinChanged(::testing::NotNull())).WillOnce([&](GuiPinRef* pin) {
    EXPECT_EQ(pin->index, 3);
    EXPECT_EQ(pin->owner, &instance);
  });
  EXPECT_EQ(send(host, 7, 3, 9, &marker, 2.0f), 0);
}

TEST_F(GuiDispatch, Opcodes8And9PassThePointer) {
  EXPECT_CALL(instance, onGuiOpcode8(&marker));
  EXPECT_EQ(send(host, 8, 1, 2, &marker, 3.0f), 0);
  EXPECT_CALL(instance, onGuiOpcode9(&marker));
  EXPECT_EQ(send(host, 9, 1, 2, &marker, 3.0f), 0);
}

TEST_F(GuiDispatch, Opcode10AnswersTheHooksResult) {
  // The two results are used up in order: the first send answers 1 and the second 0, and a third
  // call would fail.
  EXPECT_CALL(instance, onGuiOpcode10()).WillOnce(Return(true)).WillOnce(Return(false));
  EXPECT_EQ(send(host, 10, 4, 5, &marker, 1.0f), 1);
  EXPECT_EQ(send(host, 10, 4, 5, &marker, 1.0f), 0);
}

TEST_F(GuiDispatch, Opcodes11And12PassTheIndex) {
  EXPECT_CALL(instance, onGuiOpcode11(5));
  EXPECT_EQ(send(host, 11, 5, 6, &marker, 1.0f), 0);
  EXPECT_CALL(instance, onGuiOpcode12(-5));
  EXPECT_EQ(send(host, 12, -5, 6, &marker, 1.0f), 0);
}

TEST(GuiDispatchBase, Opcode10Answers0WithTheBaseHook) {
  // A plain base instance, since a mock would replace the very hook whose default answer is
  // wanted.
  GuiModuleBase instance(test::hostCallback(), nullptr);
  test::HostedGui host{instance.descriptor()};
  EXPECT_EQ(send(host, 10), 0);
}

TEST(GuiDispatchClose, Opcode1ClosesThenDeletesAndAnswers1) {
  bool destroyed = false;
  // Must come from new, because opcode 1 deletes the instance.
  auto* instance = new StrictMock<MockGui>();
  instance->destroyed = &destroyed;
  test::HostedGui host{instance->descriptor()};
  // The flag still being false inside close() proves that close runs before the destructor.
  EXPECT_CALL(*instance, close()).WillOnce([&] { EXPECT_FALSE(destroyed); });
  // The instance is gone after this line, so the checks below use only the flag and the host.
  EXPECT_EQ(send(host, 1, 2, 3, &marker, 4.0f), 1);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(host.gui.closed());
  EXPECT_TRUE(host.log.hostCalls().empty());
}

class GuiDispatchIgnored : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(GuiDispatchIgnored, Answers0AndCallsNoHook) {
  StrictMock<MockGui> instance;
  test::HostedGui host{instance.descriptor()};
  unsigned char before[sizeof(GuiDescriptor)];
  // A copy of the descriptor's bytes, so that a change to any of its words shows after the send.
  std::memcpy(before, instance.descriptor(), sizeof before);
  EXPECT_EQ(send(host, GetParam(), 1, 2, &marker, 3.0f), 0);
  EXPECT_EQ(std::memcmp(before, instance.descriptor(), sizeof before), 0);
  EXPECT_TRUE(host.log.hostCalls().empty());
}

// 13 is the first number past the handled ones, and the negative and extreme values would expose a
// table lookup without a range check.
INSTANTIATE_TEST_SUITE_P(Opcodes, GuiDispatchIgnored,
                         ::testing::Values(13, 14, 15, 17, 100, INT_MAX, -1, -7, INT_MIN));

}  // namespace
}  // namespace vorlanx
