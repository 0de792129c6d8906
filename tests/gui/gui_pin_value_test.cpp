// Reading and writing a GUI pin's value through the host: the call each accessor makes and what it
// makes of the answer.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "gui/gui_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"

namespace vorlanx {
namespace {

class GuiPinValue : public ::testing::Test {
 protected:
  test::RecordingHost host;
  GuiModuleBase instance{&test::RecordingHost::callback, nullptr};
  std::uint32_t hostBits = 0;

  void SetUp() override {
    host.responder = [this](const test::HostCall& call) -> std::optional<HostResult> {
      if (call.opcode != GuiHostOpcode::GetValue || call.pointer == nullptr) return std::nullopt;
      std::memcpy(call.pointer, &hostBits, sizeof hostBits);
      return 0;
    };
  }
  const test::HostCall& onlyCall() {
    EXPECT_EQ(host.calls().size(), 1u);
    return host.calls().back();
  }
};

TEST_F(GuiPinValue, GetValueIntReadsTheCellTheHostFilled) {
  for (std::uint32_t bits : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bits);
    host.clear();
    hostBits = bits;
    EXPECT_EQ(instance.guiPin(3).getValueInt(), static_cast<std::int32_t>(bits));
    const test::HostCall& call = onlyCall();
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
    host.clear();
    hostBits = std::bit_cast<std::uint32_t>(v);
    EXPECT_EQ(instance.guiPin(1).getValueFloat(), v);
    EXPECT_EQ(onlyCall().opcode, GuiHostOpcode::GetValue);
    EXPECT_EQ(onlyCall().index, 1);
  }
}

TEST_F(GuiPinValue, SetValueIntSendsTheValueWithOption0) {
  host.answer(GuiHostOpcode::SetValue, 42);
  for (std::int32_t v : {7, 0, -1, INT_MIN}) {
    SCOPED_TRACE(v);
    host.clear();
    EXPECT_EQ(instance.guiPin(8).setValueInt(v), 42);
    const test::HostCall& call = onlyCall();
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.opcode, GuiHostOpcode::SetValue);
    EXPECT_EQ(call.index, 8);
    EXPECT_EQ(call.value, v);
    EXPECT_EQ(call.pointer, nullptr);
    EXPECT_EQ(call.option, 0.0f);
  }
}

TEST_F(GuiPinValue, SetValueFloatSendsTheOptionWithValue0) {
  host.answer(GuiHostOpcode::SetValue, -9);
  EXPECT_EQ(instance.guiPin(2).setValueFloat(0.5f), -9);
  const test::HostCall& call = onlyCall();
  EXPECT_EQ(call.opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(call.index, 2);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.pointer, nullptr);
  EXPECT_EQ(call.option, 0.5f);
}

}  // namespace
}  // namespace vorlanx
