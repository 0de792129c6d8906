// Instances coming and going: opened with every pin count a host might report, made and closed
// over and over, several alive at once and closed in any order, opened twice, closed unopened.

#include <memory>
#include <optional>
#include <vector>

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

// Only exactly 1 passes; any other nonzero answer fails like 0.
void requireAnswer(vorlanx::HostResult answer, const std::string& what) {
  require(answer == 1, what + " answered " + std::to_string(answer) + ", not 1");
}

}  // namespace

void runPinCountsCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  // Three more than the table has rows, so the reported count runs from none through too few and
  // exactly right to too many. A table of 5 rows gives the counts 0 to 8, nine rigs in all.
  const std::int32_t highest = layout.rowCount() + 3;
  for (std::int32_t count = 0; count <= highest; ++count) {
    const std::string during = "a host reporting " + std::to_string(count) + " DSP pins";
    // A new audit for each count keeps findings apart. It is declared before the rig, which
    // reports to it, and so is destroyed after it.
    BoundaryAudit audit;
    Rig::Settings settings = rigSettings(context);
    settings.blockSize = 256;
    settings.inputLength = 11025;
    settings.dspPinCount = count;
    Rig rig(module, layout, audit, context.random(), settings);
    rig.run(settings.inputLength, during);
    rig.close(during);
  }
  context.note("opened with 0 to " + std::to_string(highest) +
               " DSP pins reported (the table has " + std::to_string(layout.rowCount()) +
               " rows, " + std::to_string(layout.dspPinCount()) +
               " on the DSP side), each run for 11025 samples and closed");
}

void runOpenCloseCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  // One audit serves all the rigs and loose instances below. It must stay declared ahead of them,
  // since they hold its address as their observer.
  BoundaryAudit audit;
  int instances = 0;

  // Each call draws a new block size, so rigs alive together usually differ in theirs.
  auto settingsFor = [&](std::int64_t length) {
    Rig::Settings settings = rigSettings(context);
    settings.blockSize = static_cast<std::int32_t>(random.between(16, 1024));
    settings.inputLength = length;
    return settings;
  };

  // One after another.
  constexpr int Cycles = 24;
  for (int cycle = 1; cycle <= Cycles; ++cycle) {
    const std::string during = "cycle " + std::to_string(cycle);
    Rig rig(module, layout, audit, random, settingsFor(4096));
    ++instances;
    // A draw of 0 closes the instances without running a sample. The longest run is 3 blocks of
    // 1024, 3072 samples, which stays within the 4096 of drawn input.
    rig.run(random.between(0, 3) * rig.settings().blockSize, during);
    rig.close(during);
  }

  // Several at once, closed in an order of their own.
  std::vector<std::unique_ptr<Rig>> alive;
  for (int i = 0; i < 6; ++i) {
    alive.push_back(std::make_unique<Rig>(module, layout, audit, random, settingsFor(8192)));
    ++instances;
  }
  for (int round = 0; round < 3; ++round) {
    // Every rig advances a little in each round, so their calls interleave; state shared between
    // instances by mistake would have a chance to show.
    for (auto& rig : alive)
      rig->run(rig->settings().blockSize * random.between(1, 3), "six instances at once");
  }
  // The index is drawn over those still alive, and the loop ends before the list is empty, so it
  // stays in range. Erasing destroys the rig at once, while the others still exist.
  while (!alive.empty()) {
    const auto which = static_cast<std::ptrdiff_t>(random.index(alive.size()));
    alive[static_cast<std::size_t>(which)]->close("six instances at once, closed in random order");
    alive.erase(alive.begin() + which);
  }

  // These instances are driven without a Rig, so a HostError has to be turned into a CheckFailure
  // here.
  try {
    // Closed without ever being opened, on both sides; the DSP one also with its table read.
    for (const bool readTable : {false, true}) {
      DspInstance dsp(module, context.moduleNumber());
      dsp.setObserver(&audit);
      if (readTable) dsp.readPinLayout();
      requireAnswer(dsp.dispatch(vorlanx::DspOpcode::Close),
                    std::string("closing a DSP instance never opened") +
                        (readTable ? " (its table read)" : ""));
    }
    if (context.sides().gui) {
      GuiInstance gui(module, context.moduleNumber());
      gui.setObserver(&audit);
      requireAnswer(gui.dispatch(vorlanx::GuiOpcode::Close),
                    "closing a GUI instance never initialised");
    }
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }

  // Opened a second time while running, GUI initialised again both ways.
  Rig twice(module, layout, audit, random, settingsFor(16384));
  ++instances;
  twice.run(4096, "before the second open");
  try {
    // This goes straight to the instances and not through Rig::run, which would have consulted the
    // audit. That is why requireClean is called by hand afterwards, before the next run, so that a
    // finding is reported under the right step.
    twice.patch().dsp().open();
    if (twice.patch().hasGui()) {
      twice.patch().gui().initialise(true);
      twice.patch().gui().initialise(false);
    }
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
  audit.requireClean("the second open");
  // 4096 samples before and 8192 now make 12288, still inside the 16384 of drawn input.
  twice.run(8192, "after the second open");
  twice.close("after the second open");

  const bool gui = context.sides().gui;
  // The total is 24 in turn, 6 at once and 1 opened twice: 31.
  context.note(std::to_string(instances) +
               (gui ? " pairs of DSP and GUI instances" : " DSP instances (no GUI side)") +
               " made, run and closed (" + std::to_string(Cycles) +
               " one after another, 6 at once, 1 opened twice); 2 DSP" +
               (gui ? " and 1 GUI instance" : " instances") + " closed unopened");
}

}  // namespace vxhost::check
