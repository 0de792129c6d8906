// The host library's patch with a DSP pin count of the host's choosing, which `pin-counts` relies
// on: the module is told that count, and the host sends state events only to the pins below it.

#include <gtest/gtest.h>

#include <set>

#include "check_test_support.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/patch.h"

namespace vxhost::check::test {
namespace {

class Recorder final : public CallObserver {
 public:
  void callEnded(const BoundaryCall& call) noexcept override {
    if (call.kind == CallKind::HostCall && call.side == Side::Dsp && call.opcode == vorlanx::DspHostOpcode::PinCount) {
      pinCounts.insert(call.result);
    }
    if (call.kind == CallKind::Event && call.event->type == vorlanx::HostEventType::PinState) {
      statePins.insert(reinterpret_cast<std::intptr_t>(call.event->pointer));
    }
  }
  std::set<std::intptr_t> pinCounts;
  std::set<std::intptr_t> statePins;
};

TEST(PatchPinCount, TheModuleIsToldTheCountAndOnlyPinsBelowItGetStateEvents) {
  const auto module = ModuleLibrary::load(vorlanxModule());
  const struct {
    std::optional<std::int32_t> count;
    std::intptr_t told;
    std::set<std::intptr_t> statePins;  // Vorlanx: pin 0 is an output, 1 "Volts", 3 to 7 properties
  } cases[] = {
      {std::nullopt, 8, {1, 3, 4, 5, 6, 7}},
      {2, 2, {1}},
      {0, 0, {}},
      {12, 12, {1, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    PatchSettings settings;
    settings.dspPinCount = c.count;
    settings.observer = &recorder;
    Patch patch(module, settings);
    patch.run(2048);
    patch.setProperty(patch.pins().findByName("Threshold (TH)")->row, PinValue::ofFloat(1.0f));
    patch.run(2048);
    EXPECT_EQ(recorder.pinCounts, std::set<std::intptr_t>{c.told});
    EXPECT_EQ(recorder.statePins, c.statePins) << "count " << c.told;
  }
}

}  // namespace
}  // namespace vxhost::check::test
