// The GUI side copies "DSP 2 GUI - In" onto "Bool" as 0 or 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "entry/exports.h"
#include "gui/gui_descriptor.h"
#include "gui/gui_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"
#include "sampler/pin_table.h"

namespace vorlanx::test {
namespace {

// A GUI host that keeps one value per table pin and answers reads from it.
struct GuiHost {
  RecordingHost recorder;
  std::map<std::int32_t, std::int32_t> values;
  GuiDescriptor* gui;

  GuiHost() {
    recorder.responder = [this](const HostCall& call) -> std::optional<HostResult> {
      if (call.opcode == GuiHostOpcode::GetValue && call.pointer != nullptr) {
        const std::int32_t value = values[call.index];
        std::memcpy(call.pointer, &value, sizeof value);
      }
      return 0;
    };
    gui = static_cast<GuiDescriptor*>(makeModule(0, 2, &RecordingHost::callback, nullptr));
  }
  ~GuiHost() { dispatch(GuiOpcode::Close, 0); }

  HostResult dispatch(std::int32_t opcode, std::int32_t index) {
    return gui->dispatcherEntry(gui, opcode, index, 0, nullptr, 0.0f);
  }
};

TEST(SamplerGui, InitialiseWithFalseClearsBoolThenTheLink) {
  GuiHost host;
  ASSERT_NE(host.gui, nullptr);
  host.dispatch(GuiOpcode::Initialise, 0);  // flag false
  const auto& calls = host.recorder.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(calls[0].index, TablePin::Bool);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[1].opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(calls[1].index, TablePin::DspToGuiIn);
  EXPECT_EQ(calls[1].value, 0);
  EXPECT_EQ(calls[0].descriptor, host.gui);
}

TEST(SamplerGui, InitialiseWithTrueWritesNothing) {
  GuiHost host;
  host.dispatch(GuiOpcode::Initialise, 1);  // flag true
  EXPECT_TRUE(host.recorder.calls().empty());
}

class SamplerGuiLink : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SamplerGuiLink, ChangeOfTheLinkWritesBoolAsZeroOrOne) {
  GuiHost host;
  host.values[TablePin::DspToGuiIn] = GetParam();
  host.values[TablePin::Bool] = 77;
  host.dispatch(GuiOpcode::PinChanged, TablePin::DspToGuiIn);

  const auto& calls = host.recorder.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].opcode, GuiHostOpcode::GetValue);
  EXPECT_EQ(calls[0].index, TablePin::DspToGuiIn);
  EXPECT_EQ(calls[1].opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(calls[1].index, TablePin::Bool);
  EXPECT_EQ(calls[1].value, GetParam() != 0 ? 1 : 0);
  EXPECT_EQ(calls[1].option, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Values, SamplerGuiLink, ::testing::Values(1, 5, -1, 120, 0),
                         [](const auto& info) {
                           const std::int32_t v = info.param;
                           return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
                         });

class SamplerGuiOtherPin : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SamplerGuiOtherPin, ChangeOfAnotherPinReadsTheLinkAndWritesNothing) {
  GuiHost host;
  host.values[TablePin::DspToGuiIn] = 1;
  host.dispatch(GuiOpcode::PinChanged, GetParam());
  const auto& calls = host.recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, GuiHostOpcode::GetValue);
  EXPECT_EQ(calls[0].index, TablePin::DspToGuiIn);
}

INSTANTIATE_TEST_SUITE_P(Pins, SamplerGuiOtherPin,
                         ::testing::Values(TablePin::DspToGuiOut, TablePin::Bool,
                                           TablePin::Invert, 9, -1),
                         [](const auto& info) {
                           const std::int32_t v = info.param;
                           return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
                         });

}  // namespace
}  // namespace vorlanx::test
