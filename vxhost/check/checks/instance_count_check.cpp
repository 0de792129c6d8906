// Instances given back: a Close that answers 1 must also free what makeModule made. A host cannot
// see a module's memory, but it can see the process's heap: over many instances made, opened and
// closed, one after the other, the heap may not grow by a share of each. The first instances of
// each kind are made before the heap is first measured, so that what a module allocates once (a
// table filled on first use) is not taken for an instance that stays behind.

#include <cstdint>
#include <optional>
#include <string>

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/heap_usage.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

constexpr int WarmUpCycles = 20;
constexpr int MeasuredCycles = 400;
// Less than any instance takes: a module's instance holds at least its descriptor.
constexpr std::uint64_t AllowedBytesPerCycle = 8;

std::uint64_t heapNow() {
  const std::optional<std::uint64_t> bytes = heapBytesInUse();
  if (!bytes)
    throw CheckFailure("this build of the tool cannot measure its heap, which this check needs");
  return *bytes;
}

struct Growth {
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  std::int64_t bytes() const noexcept {
    return static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
  }
};

// Runs `cycle` WarmUpCycles times, then MeasuredCycles times between two looks at the heap.
template <class Cycle>
Growth heapGrowthOver(Cycle cycle) {
  for (int i = 0; i < WarmUpCycles; ++i) cycle();
  Growth growth;
  growth.before = heapNow();
  for (int i = 0; i < MeasuredCycles; ++i) cycle();
  growth.after = heapNow();
  return growth;
}

void requireFreed(const Growth& growth, const char* kind, const char* cycle) {
  const std::int64_t bytes = growth.bytes();
  require(bytes <= static_cast<std::int64_t>(AllowedBytesPerCycle * MeasuredCycles),
          std::to_string(MeasuredCycles) + " " + kind + " instances " + cycle +
              ", one after another, left the heap " + std::to_string(bytes) +
              " bytes larger (about " + std::to_string(bytes / MeasuredCycles) +
              " bytes each): Close answered 1 but did not free the instance, or all it allocated");
}

}  // namespace

void runInstancesCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  try {
    const Growth dsp = heapGrowthOver([&] {
      DspInstance instance(module, context.moduleNumber());
      instance.readPinLayout();
      instance.setSampleRate(44100.0f);
      instance.setBlockSize(64);
      instance.open();
      const vorlanx::HostResult answer = instance.dispatch(vorlanx::DspOpcode::Close);
      require(answer == 1, "dispatcher opcode 1 (Close) of a DSP instance answered " +
                               std::to_string(answer) + ", not 1");
    });
    requireFreed(dsp, "DSP", "made, opened and closed");
    const std::string dspCount = std::to_string(WarmUpCycles + MeasuredCycles);
    if (!context.sides().gui) {
      context.note(dspCount + " DSP instances made, opened and closed; over the last " +
                   std::to_string(MeasuredCycles) + " the heap changed by " +
                   std::to_string(dsp.bytes()) + " bytes; no GUI side");
      return;
    }
    const Growth gui = heapGrowthOver([&] {
      GuiInstance instance(module, context.moduleNumber());
      instance.initialise(false);
      const vorlanx::HostResult answer = instance.dispatch(vorlanx::GuiOpcode::Close);
      require(answer == 1, "dispatcher opcode 1 (Close) of a GUI instance answered " +
                               std::to_string(answer) + ", not 1");
    });
    requireFreed(gui, "GUI", "made, initialised and closed");
    context.note(std::to_string(WarmUpCycles + MeasuredCycles) +
                 " DSP instances made, opened and closed and " +
                 std::to_string(WarmUpCycles + MeasuredCycles) +
                 " GUI instances made and closed; over the last " + std::to_string(MeasuredCycles) +
                 " of each the heap changed by " + std::to_string(dsp.bytes()) + " and " +
                 std::to_string(gui.bytes()) + " bytes");
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
}

}  // namespace vxhost::check
