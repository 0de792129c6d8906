// The GUI side copies "DSP 2 GUI - In" onto "Bool" as 0 or 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "call_log.h"
#include "linked_vorlanx.h"
#include "sampler/pin_table.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/module_library.h"

namespace vorlanx::test {
namespace {

// The host library's GUI side over the linked module: one value per table pin, read and written
// by the instance's host calls, which are kept as the host saw them.
struct GuiHost {
  // Declaration order matters: the GUI instance is built from the module, and the log, declared
  // last, is destroyed before the instance that reports to it.
  std::shared_ptr<const vxhost::ModuleLibrary> module = linkedVorlanx();
  vxhost::GuiInstance gui{module};
  CallLog log;

  // The pin layout is read from a DSP instance that lives only as long as this constructor. The
  // log is attached last, so it holds nothing from the setup.
  GuiHost() {
    vxhost::DspInstance dsp(module);
    gui.definePins(dsp.readPinLayout());
    gui.setObserver(&log);
  }
  // Detaches the log while it still exists, since members are destroyed only after this body has
  // run.
  ~GuiHost() { gui.setObserver(nullptr); }

  // Passes the value as its 32-bit pattern, so -1 goes in as 0xFFFFFFFF. These writes come from
  // the host's side and do not appear in calls().
  void set(std::int32_t row, std::int32_t value) {
    gui.setValueBits(row, static_cast<std::uint32_t>(value));
  }
  std::vector<LoggedCall> calls() const { return log.hostCalls(); }
};

TEST(SamplerGui, InitialiseWithFalseClearsBoolThenTheLink) {
  GuiHost host;
  host.gui.initialise(false);
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(calls[0].index, TablePin::Bool);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[1].opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(calls[1].index, TablePin::DspToGuiIn);
  EXPECT_EQ(calls[1].value, 0);
  EXPECT_EQ(calls[0].descriptor, host.gui.descriptor());
}

// With true, neither pin is cleared, so values already on them would survive initialisation.
TEST(SamplerGui, InitialiseWithTrueWritesNothing) {
  GuiHost host;
  host.gui.initialise(true);
  EXPECT_TRUE(host.calls().empty());
}

class SamplerGuiLink : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SamplerGuiLink, ChangeOfTheLinkWritesBoolAsZeroOrOne) {
  GuiHost host;
  host.set(TablePin::DspToGuiIn, GetParam());
  // 77 is a result the GUI side must not leave behind, so even the case with link value 0 proves
  // that Bool was written.
  host.set(TablePin::Bool, 77);
  host.gui.pinChanged(TablePin::DspToGuiIn);

  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].opcode, GuiHostOpcode::GetValue);
  EXPECT_EQ(calls[0].index, TablePin::DspToGuiIn);
  EXPECT_EQ(calls[1].opcode, GuiHostOpcode::SetValue);
  EXPECT_EQ(calls[1].index, TablePin::Bool);
  // Nonzero values are normalised, not copied: 5, -1 and 120 all give 1.
  EXPECT_EQ(calls[1].value, GetParam() != 0 ? 1 : 0);
  EXPECT_EQ(calls[1].option, 0.0f);
  EXPECT_EQ(host.gui.valueBits(TablePin::Bool), GetParam() != 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, SamplerGuiLink, ::testing::Values(1, 5, -1, 120, 0),
                         [](const auto& info) {
                           // Test names may not contain a minus sign, so -1 becomes "Minus1".
                           const std::int32_t v = info.param;
                           return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
                         });

class SamplerGuiOtherPin : public ::testing::TestWithParam<std::int32_t> {};

// The link holds 1, so a mistaken copy to Bool would show up as a second call. The one call
// expected is the read, which happens whichever pin changed.
TEST_P(SamplerGuiOtherPin, ChangeOfAnotherPinReadsTheLinkAndWritesNothing) {
  GuiHost host;
  host.set(TablePin::DspToGuiIn, 1);
  host.gui.pinChanged(GetParam());
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, GuiHostOpcode::GetValue);
  EXPECT_EQ(calls[0].index, TablePin::DspToGuiIn);
}

INSTANTIATE_TEST_SUITE_P(Pins, SamplerGuiOtherPin,
                         ::testing::Values(TablePin::DspToGuiOut, TablePin::Bool, TablePin::Invert,
                                           9, -1),
                         [](const auto& info) {
                           const std::int32_t v = info.param;
                           return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
                         });

}  // namespace
}  // namespace vorlanx::test
