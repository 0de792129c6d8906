// Reading and writing a GUI pin's value through the host: the call each accessor makes and what it
// makes of the answer.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "gui/gui_module_base.h"
#include "hosted_instance.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

class GuiPinValue : public ::testing::Test {
 protected:
  GuiModuleBase instance{test::hostCallback(), nullptr};
  test::HostedGui host{instance.descriptor()};

  // Rows 0 to 8 of several types; the host keeps a Float row's value as the float's bits.
  void SetUp() override {
    host.gui.definePins(
        test::layoutOf({PinDataType::Bool, PinDataType::Float, PinDataType::Float,
                        PinDataType::Value32, PinDataType::List, PinDataType::Float,
                        PinDataType::List, PinDataType::Float, PinDataType::Value32}));
  }
  test::LoggedCall onlyCall() {
    const auto calls = host.log.hostCalls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? test::LoggedCall{} : calls.back();
  }
};

TEST_F(GuiPinValue, GetValueIntReadsTheCellTheHostFilled) {
  for (std::uint32_t bits : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bits);
    host.log.clear();
    host.gui.setValueBits(3, bits);
    EXPECT_EQ(instance.guiPin(3).getValueInt(), static_cast<std::int32_t>(bits));
    const test::LoggedCall call = onlyCall();
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.opcode, GuiHostOpcode::GetValue);
    EXPECT_EQ(call.index, 3);
    EXPECT_EQ(call.value, 0);
    EXPECT_NE(call.pointer, nullptr);
    EXPECT_EQ(call.option, 0.0f);
  }
}

TEST_F(GuiPinValue, GetValueFloatReadsTheCellsBitsAsAFloat) {
  for (float v : {0.75f, -2.5f, 1e-40f, 3.0e38f}) {
    SCOPED_TRACE(v);
    host.log.clear();
    host.gui.setValueBits(1, std::bit_cast<std::uint32_t>(v));
    EXPECT_EQ(instance.guiPin(1).getValueFloat(), v);
    EXPECT_EQ(onlyCall().opcode, GuiHostOpcode::GetValue);
    EXPECT_EQ(onlyCall().index, 1);
  }
}

TEST_F(GuiPinValue, SetValueIntSendsTheValueWithOption0) {
  for (std::int32_t v : {7, 0, -1, INT_MIN}) {
    SCOPED_TRACE(v);
    host.log.clear();
    EXPECT_EQ(instance.guiPin(8).setValueInt(v), 1);  // the host's answer: a row it has
    EXPECT_EQ(host.gui.valueBits(8), static_cast<std::uint32_t>(v));
    const test::LoggedCall call = onlyCall();
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.opcode, GuiHostOpcode::SetValue);
    EXPECT_EQ(call.index, 8);
    EXPECT_EQ(call.value, v);
    EXPECT_EQ(call.pointer, nullptr);
    EXPECT_EQ(call.option, 0.0f);
  }
  // A row the host does not have: its refusal is the answer.
  EXPECT_EQ(instance.guiPin(9).setValueInt(7), 0);
}

TEST_F(GuiPinValue, SetValueFloatSendsTheOptionWithValue0) {
  EXPECT_EQ(instance.guiPin(2).setValueFloat(0.5f), 1);
  EXPECT_EQ(host.gui.value(2).asFloat(), 0.5f);
  const test::LoggedCall call = onlyCall();
  EXPECT_EQ(call.opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(call.index, 2);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.pointer, nullptr);
  EXPECT_EQ(call.option, 0.5f);
}

}  // namespace
}  // namespace vorlanx
