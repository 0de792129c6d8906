// Both instances end to end, played by the host library as a host plays them in a patch: the
// host carries each report of "DSP 2 GUI - Out" to the GUI instance's "DSP 2 GUI - In", and the
// GUI's "Bool" follows a signal crossing the threshold, period by period. Run on the linked-in
// code and on the built module file itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "linked_vorlanx.h"
#include "run_recorder.h"
#include "sampler/pin_table.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/input_source.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/pin_value.h"

namespace vorlanx::test {
namespace {

// A triangle between -5 V and 5 V over 4000 samples.
float triangle(std::int64_t clock) {
  return static_cast<float>(std::abs(clock % 4000 - 2000)) / 2000.0f - 0.5f;
}

class Triangle final : public vxhost::InputSource {
 public:
  void render(std::int64_t clock, float* out, std::int32_t count) const noexcept override {
    for (std::int32_t i = 0; i < count; ++i) out[i] = triangle(clock + i);
  }
  std::int32_t initialState() const noexcept override { return PinState::Streaming; }
  vxhost::StreamChange nextChange(std::int64_t) const noexcept override { return {}; }
};

enum class Source { Linked, ModuleFile };

void PrintTo(Source source, std::ostream* os) {
  *os << (source == Source::Linked ? "linked-in code" : "module file");
}

std::shared_ptr<const vxhost::ModuleLibrary> moduleOf(Source source) {
  if (source == Source::Linked) {
    return linkedVorlanx();
  }
  const char* path = std::getenv("VORLANX_MODULE");
  return vxhost::ModuleLibrary::load(path != nullptr ? path : "");
}

class SamplerEndToEnd : public ::testing::TestWithParam<Source> {};

TEST_P(SamplerEndToEnd, GuiBoolFollowsTheInputPeriodByPeriod) {
  const auto module = moduleOf(GetParam());
  ASSERT_EQ(module->identity().name, "Vorlanx");
  if (GetParam() == Source::ModuleFile) {
    // The file's code, not the linked-in copy, makes the instances.
    ASSERT_NE(module->makeModule(), &::makeModule);
  }

  vxhost::PatchSettings settings;
  settings.sampleRate = 44100.0f;
  settings.blockSize = 64;
  vxhost::Patch patch(module, settings);
  vxhost::RunRecorder recorded(patch);
  patch.setProperty(TablePin::FalseIfMode, vxhost::PinValue::ofInt(PinDataType::List, 1));
  patch.setProperty(TablePin::Threshold, vxhost::PinValue::ofFloat(1.0f));
  patch.setProperty(TablePin::SamplingMethod, vxhost::PinValue::ofInt(PinDataType::List, 1));
  patch.setProperty(TablePin::SampleRate, vxhost::PinValue::ofFloat(100.0f));  // 441 samples
  const Triangle input;
  patch.connectInput(TablePin::Volts, &input);
  patch.start();
  // Initialised afresh, the GUI side shows false until the first report arrives.
  EXPECT_EQ(patch.gui().value(TablePin::Bool).asInt(), 0);
  EXPECT_EQ(patch.gui().value(TablePin::DspToGuiIn).asInt(), 0);

  std::size_t checked = 0;
  int periods = 0;
  int changes = 0;
  std::int32_t shown = 0;
  while (periods < 60) {
    patch.run(64);
    const auto& reports = recorded.reports;
    for (; checked < reports.size(); ++checked) {
      const vxhost::PinReport& report = reports[checked];
      if (report.row != TablePin::DspToGuiOut) continue;
      // The period's voltage is its last sample's.
      const double volts = static_cast<double>(triangle(report.clock - 1)) * 10.0;
      const std::int32_t expected = static_cast<float>(volts) > 1.0f ? 1 : 0;
      ASSERT_EQ(report.value.asInt(), expected) << "period ending at " << report.clock;
      // The host carried it across: the GUI instance shows it on Bool.
      ASSERT_EQ(patch.gui().value(TablePin::Bool).asInt(), expected)
          << "period ending at " << report.clock;
      if (expected != shown) ++changes;
      shown = expected;
      ++periods;
    }
  }
  // Sixty periods span six and a half cycles of the triangle: it crossed the threshold each time.
  EXPECT_GE(changes, 12);
}

INSTANTIATE_TEST_SUITE_P(Sources, SamplerEndToEnd,
                         ::testing::Values(Source::Linked, Source::ModuleFile),
                         [](const auto& info) {
                           return info.param == Source::Linked ? std::string("Linked")
                                                               : std::string("ModuleFile");
                         });

}  // namespace
}  // namespace vorlanx::test
