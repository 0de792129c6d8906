// The host library's patch with a DSP pin count of the host's choosing, which `pin-counts` relies
// on: the module is told that count, and the host sends state events only to the pins below it.

#include <gtest/gtest.h>

#include <set>

#include "call_log.h"
#include "check_test_support.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/patch.h"

namespace vxhost::check::test {
namespace {

// The counts the module was told, and the DSP pins that got state events.
std::set<std::intptr_t> pinCountsTold(const vorlanx::test::CallLog& calls) {
  std::set<std::intptr_t> counts;
  for (const auto& call : calls.hostCallsOf(vorlanx::DspHostOpcode::PinCount, Side::Dsp))
    counts.insert(call.result);
  return counts;
}

std::set<std::intptr_t> pinsWithStateEvents(const vorlanx::test::CallLog& calls) {
  std::set<std::intptr_t> pins;
  for (const auto& delivery : calls.deliveriesOf(vorlanx::HostEventType::PinState)) {
    pins.insert(reinterpret_cast<std::intptr_t>(delivery.event->pointer));
  }
  return pins;
}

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
    vorlanx::test::CallLog calls;
    PatchSettings settings;
    settings.dspPinCount = c.count;
    settings.observer = &calls;
    Patch patch(module, settings);
    patch.run(2048);
    patch.setProperty(patch.pins().findByName("Threshold (TH)")->row, PinValue::ofFloat(1.0f));
    patch.run(2048);
    EXPECT_EQ(pinCountsTold(calls), std::set<std::intptr_t>{c.told});
    EXPECT_EQ(pinsWithStateEvents(calls), c.statePins) << "count " << c.told;
  }
}

}  // namespace
}  // namespace vxhost::check::test
