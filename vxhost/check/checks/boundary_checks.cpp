// What the host relies on at every call, under workloads that would show a breach: with several
// instances alive, each host call must carry the descriptor of the instance the host called; the
// routine word the host calls per block may change only as the module tells the host, with
// opcode 22, and always matches the module's process record; and with the host calling from
// thread after thread, every host call comes on the thread that called the module, during that
// call.

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "vorlanx/gui_opcodes.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/patch.h"

namespace vxhost::check {

namespace {

// Patches alive at once under one audit, at common host rates and block sizes, each fed 2 s of
// random input.
std::vector<std::unique_ptr<Rig>> patchesUnderAudit(int count, CheckContext& context,
                                                    const PinLayout& layout, BoundaryAudit& audit) {
  const auto module = context.module();
  Random& random = context.random();
  std::vector<std::unique_ptr<Rig>> rigs;
  for (int i = 0; i < count; ++i) {
    Rig::Settings settings = rigSettings(context);
    settings.sampleRate = static_cast<float>(random.pick({22050.0, 44100.0, 48000.0, 96000.0}));
    settings.blockSize = static_cast<std::int32_t>(random.between(16, 512));
    settings.inputLength = 2 * static_cast<std::int64_t>(settings.sampleRate);
    rigs.push_back(std::make_unique<Rig>(module, layout, audit, random, settings));
  }
  return rigs;
}

// A module without DSP pins: GUI instances alive at once, each told of a change of a random pin of
// its table in turn, on the host's thread or, with `newThreads`, each round on a thread of its own.
// Every host call must carry the caller's descriptor and come on its thread, during its call.
void guiOnlyRounds(CheckContext& context, int instances, int rounds, bool newThreads,
                   const char* what) {
  context.requireGuiSide();
  const PinLayout layout = readLayout(context.module(), context.moduleNumber());
  Random& random = context.random();
  BoundaryAudit audit;
  std::vector<std::unique_ptr<GuiInstance>> guis =
      guiInstancesUnderAudit(context, layout, audit, instances);
  for (int round = 1; round <= rounds; ++round) {
    GuiInstance& gui = *guis[random.index(guis.size())];
    const auto row =
        static_cast<std::int32_t>(random.below(static_cast<std::uint64_t>(layout.rowCount())));
    const std::string during = "round " + std::to_string(round);
    std::exception_ptr failure;
    const auto work = [&] {
      try {
        gui.pinChanged(row);
      } catch (...) {
        failure = std::current_exception();
      }
    };
    if (newThreads) {
      std::thread(work).join();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      work();
    }
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const HostError& e) {
        throw CheckFailure(during + ": " + e.what());
      }
    }
    audit.requireClean(during);
  }
  for (auto& gui : guis) {
    const vorlanx::HostResult answer = gui->dispatch(vorlanx::GuiOpcode::Close);
    require(answer == 1, "dispatcher opcode 1 (Close) of a GUI instance answered " +
                             std::to_string(answer) + ", not 1");
  }
  audit.requireClean("closing the GUI instances");
  context.note(std::to_string(rounds) + " rounds over " + std::to_string(instances) +
               " GUI instances (no DSP pins)" + (newThreads ? ", each on a new host thread" : "") +
               ": " + counted(audit.hostCalls(), "host call", "host calls") + ", each " + what);
}

}  // namespace

void runOwnDescriptorCheck(CheckContext& context) {
  if (!context.sides().dspPins)
    return guiOnlyRounds(context, 3, 60, false, "with the caller's own descriptor");
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  BoundaryAudit audit;

  std::vector<std::unique_ptr<Rig>> rigs = patchesUnderAudit(3, context, layout, audit);
  // An instance of each kind that is made and never opened, alive all the while.
  std::optional<DspInstance> idleDsp;
  std::optional<GuiInstance> idleGui;
  try {
    idleDsp.emplace(module, context.moduleNumber());
    idleDsp->setObserver(&audit);
    if (context.sides().gui) {
      idleGui.emplace(module, context.moduleNumber());
      idleGui->setObserver(&audit);
    }
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }

  const std::vector<const PinInfo*> properties = settableProperties(layout);
  constexpr int Rounds = 60;
  for (int round = 1; round <= Rounds; ++round) {
    Rig& rig = *rigs[random.index(rigs.size())];
    const std::string during = "round " + std::to_string(round) + " (" + rig.describe() + ")";
    if (!properties.empty() && random.chance(0.3)) {
      const PinInfo& pin = *properties[random.index(properties.size())];
      rig.patch().setProperty(pin.row, ordinaryValue(random, pin));
    }
    rig.run(rig.settings().blockSize * random.between(1, 8), during);
    try {
      // The GUI side asked about a random pin of its table.
      const auto row =
          static_cast<std::int32_t>(random.below(static_cast<std::uint64_t>(layout.rowCount())));
      if (rig.patch().hasGui()) rig.patch().gui().pinChanged(row);
    } catch (const HostError& e) {
      throw CheckFailure(e.what());
    }
    audit.requireClean(during);
  }
  for (auto& rig : rigs) rig->close("closing the three patches");
  context.note(
      std::to_string(Rounds) + " rounds over three patches and an idle pair of instances: " +
      std::to_string(audit.hostCalls()) + " host calls, each with the caller's own descriptor");
}

void runCallingThreadCheck(CheckContext& context) {
  if (!context.sides().dspPins) {
    return guiOnlyRounds(context, 2, 24, true,
                         "on the thread that called the module and during that call");
  }
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  BoundaryAudit audit;
  std::vector<std::unique_ptr<Rig>> rigs = patchesUnderAudit(2, context, layout, audit);
  const std::vector<const PinInfo*> properties = settableProperties(layout);

  // A host moves its work between threads (an audio thread per device, a thread that opens and
  // closes instances): every round runs on a thread of its own, one after the other, and the last
  // closes the patches. Between rounds the host calls nothing for a while, so that a module's own
  // thread calling later is caught outside any call.
  constexpr int Rounds = 24;
  int threadsStarted = 0;
  const auto onNewThread = [&threadsStarted](const auto& work) {
    std::exception_ptr failure;
    std::thread thread([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    thread.join();
    ++threadsStarted;
    if (failure) std::rethrow_exception(failure);
  };
  for (int round = 1; round <= Rounds; ++round) {
    Rig& rig = *rigs[random.index(rigs.size())];
    const std::string during =
        "round " + std::to_string(round) + " (" + rig.describe() + ", on a new thread)";
    const PinInfo* pin = properties.empty() || random.chance(0.5)
                             ? nullptr
                             : properties[random.index(properties.size())];
    const PinValue value = pin != nullptr ? ordinaryValue(random, *pin) : PinValue{};
    const std::int64_t samples = rig.settings().blockSize * random.between(1, 16);
    const auto row =
        static_cast<std::int32_t>(random.below(static_cast<std::uint64_t>(layout.rowCount())));
    onNewThread([&] {
      if (pin != nullptr) rig.patch().setProperty(pin->row, value);
      rig.run(samples, during);
      try {
        if (rig.patch().hasGui()) rig.patch().gui().pinChanged(row);
      } catch (const HostError& e) {
        throw CheckFailure(during + ": " + e.what());
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    audit.requireClean(during);
  }
  onNewThread([&] {
    for (auto& rig : rigs) rig->close("closing the two patches, on a new thread");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  audit.requireClean("after closing the two patches");
  context.note(std::to_string(Rounds) + " rounds over two patches on " +
               std::to_string(threadsStarted) +
               " host threads, one at a time: " + std::to_string(audit.hostCalls()) +
               " host calls, each on the thread that called the module and during that call");
}

void runRoutineChangesCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();

  // Every item of every List and both values of every Bool, three times each at random times:
  // such choices are what make a module change its routine. A list may be long (a List pin counts
  // up to 65535 items): the run lasts two samples per change at least, and the changes are queued
  // a stretch at a time, never more of them at once than an eighth of the host's queue, so that
  // the module keeps the rest for its own events.
  struct Change {
    std::int64_t clock;
    std::int32_t row;
    PinValue value;
  };
  std::vector<Change> schedule;
  for (const PinInfo* pin : settableProperties(layout)) {
    std::int32_t values = 0;
    if (pin->dataType == vorlanx::PinDataType::List)
      values = static_cast<std::int32_t>(pin->items.size());
    if (pin->dataType == vorlanx::PinDataType::Bool) values = 2;
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (std::int32_t value = 0; value < values; ++value) {
        schedule.push_back({0, pin->row, PinValue::ofInt(pin->dataType, value)});
      }
    }
  }
  BoundaryAudit audit;
  Rig::Settings settings = rigSettings(context);
  settings.blockSize = static_cast<std::int32_t>(random.between(16, 1024));
  settings.inputLength =
      std::max<std::int64_t>(3 * 44100, 2 * static_cast<std::int64_t>(schedule.size()));
  Rig rig(module, layout, audit, random, settings);
  for (Change& change : schedule) change.clock = random.between(0, settings.inputLength - 1);
  std::stable_sort(schedule.begin(), schedule.end(),
                   [](const Change& a, const Change& b) { return a.clock < b.clock; });
  const std::size_t room = std::max<std::size_t>(PatchSettings{}.maxQueuedEvents / 8, 1);

  std::size_t next = 0;
  int stretches = 0;
  while (rig.patch().clock() < settings.inputLength) {
    const std::int64_t from = rig.patch().clock();
    std::int64_t to =
        std::min(from + settings.blockSize * random.between(1, 16), settings.inputLength);
    for (std::size_t queued = 0; next < schedule.size() && schedule[next].clock < to;
         ++next, ++queued) {
      if (queued == room) {
        to = std::max(schedule[next].clock, from + 1);
        if (schedule[next].clock >= to) break;
      }
      rig.patch().setPropertyAt(schedule[next].clock, schedule[next].row, schedule[next].value);
    }
    const std::string during = "samples up to " + std::to_string(to);
    rig.run(to - from, during);
    requireProcessRecordMatches(rig.patch().dsp(), during);
    ++stretches;
  }
  const std::uint64_t announced = rig.patch().counters().routineChanges;
  rig.close("at the end");
  context.note(counted(announced, "routine change", "routine changes") +
               ", each told with opcode 22, over " + std::to_string(settings.inputLength) +
               " samples and " + std::to_string(schedule.size()) +
               " property changes; the process record matched after each of " +
               std::to_string(stretches) + " stretches");
}

}  // namespace vxhost::check
