// Both instances end to end: a host carries each report of "DSP 2 GUI - Out" to the GUI
// instance's "DSP 2 GUI - In", and the GUI's "Bool" follows a signal crossing the threshold,
// period by period. Run on the linked-in code and on the built module file itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "dsp/pin_properties.h"
#include "entry/exports.h"
#include "entry/module_properties.h"
#include "gui/gui_descriptor.h"
#include "gui/gui_module_base.h"
#include "host/host_opcodes.h"
#include "module_loader.h"
#include "sampler_probe.h"

namespace vorlanx::test {
namespace {

// A triangle between -5 V and 5 V over 4000 samples.
float triangle(std::int32_t clock) {
  return static_cast<float>(std::abs(clock % 4000 - 2000)) / 2000.0f - 0.5f;
}

enum class Source { Linked, ModuleFile };

void PrintTo(Source source, std::ostream* os) {
  *os << (source == Source::Linked ? "linked-in code" : "module file");
}

class SamplerEndToEnd : public ::testing::TestWithParam<Source> {};

TEST_P(SamplerEndToEnd, GuiBoolFollowsTheInputPeriodByPeriod) {
  std::unique_ptr<LoadedModule> module;
  MakeModuleFn make = &::makeModule;
  if (GetParam() == Source::ModuleFile) {
    module = std::make_unique<LoadedModule>();
    ASSERT_TRUE(module->loaded()) << module->error();
    ModuleProperties properties{};
    ASSERT_EQ(module->getModuleProperties(0, &properties), 1);
    ASSERT_STREQ(properties.moduleName, "Vorlanx");
    make = module->makeModule;
    // The file's code, not the linked-in copy, makes the instances.
    ASSERT_NE(make, &::makeModule);
  }

  DrivingHost host({.sampleRate = 44100.0f, .blockSize = 64}, make);
  auto* gui = static_cast<GuiDescriptor*>(make(0, 2, &RecordingHost::callback, nullptr));
  ASSERT_NE(gui, nullptr);
  std::map<std::int32_t, std::int32_t> guiValues{{TablePin::Bool, 55}, {TablePin::DspToGuiIn, 55}};
  host.foreignCalls = [&](const HostCall& call) -> HostResult {
    if (call.descriptor != gui) return 0;
    if (call.opcode == GuiHostOpcode::GetValue) {
      const std::int32_t value = guiValues[call.index];
      std::memcpy(call.pointer, &value, sizeof value);
    } else if (call.opcode == GuiHostOpcode::SetValue) {
      guiValues[call.index] = call.value;
    }
    return 0;
  };
  gui->dispatcherEntry(gui, GuiOpcode::Initialise, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(guiValues[TablePin::Bool], 0);
  EXPECT_EQ(guiValues[TablePin::DspToGuiIn], 0);

  host.open();
  host.setVariable(TablePin::FalseIfMode, 1);  // "TH or Less"
  host.setVariable(TablePin::Threshold, 1.0);
  host.signal = triangle;
  host.setVariable(TablePin::SamplingMethod, 1);  // "End"
  host.setProperty(TablePin::SampleRate, 100.0);  // a period of 441 samples
  host.changePin(TablePin::Volts, PinState::Streaming);

  std::size_t carried = 0;
  int periods = 0;
  int changes = 0;
  std::int32_t shown = guiValues[TablePin::Bool];
  while (periods < 60) {
    host.runBlocks(1);
    const auto reports = host.reportsOn(0);
    for (; carried < reports.size(); ++carried) {
      guiValues[TablePin::DspToGuiIn] = reports[carried].value;
      gui->dispatcherEntry(gui, GuiOpcode::PinChanged, TablePin::DspToGuiIn, 0, nullptr, 0.0f);
      // The period's voltage is its last sample's.
      const bool above = voltsOf(triangle(reports[carried].clock - 1)) > 1.0f;
      ASSERT_EQ(guiValues[TablePin::Bool], above ? 1 : 0) << "period ending at "
                                                          << reports[carried].clock;
      if (guiValues[TablePin::Bool] != shown) ++changes;
      shown = guiValues[TablePin::Bool];
      ++periods;
    }
  }
  // Sixty periods span six and a half cycles of the triangle: it crossed the threshold each time.
  EXPECT_GE(changes, 12);
  EXPECT_EQ(gui->dispatcherEntry(gui, GuiOpcode::Close, 0, 0, nullptr, 0.0f), 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, SamplerEndToEnd,
                         ::testing::Values(Source::Linked, Source::ModuleFile),
                         [](const auto& info) {
                           return info.param == Source::Linked ? std::string("Linked")
                                                               : std::string("ModuleFile");
                         });

TEST(SamplerModulePath, UnixPathBecomesAWineDrivePath) {
  EXPECT_EQ(windowsPathOf("/work/build/vorlanx.sem"), "Z:\\work\\build\\vorlanx.sem");
  EXPECT_EQ(windowsPathOf("C:\\modules\\vorlanx.sem"), "C:\\modules\\vorlanx.sem");
}

}  // namespace
}  // namespace vorlanx::test
