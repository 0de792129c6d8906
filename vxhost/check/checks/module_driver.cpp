/*
 * Supplies what the checks share for driving a module: facts about its pin table, random pin
 * values and input signals, and the Rig that runs it under audit. A check first reads the layout,
 * then builds a Rig from it; the Rig works out the link, makes a Patch and feeds one signal to all
 * stream inputs. Running and closing the Rig both end by asking the audit whether anything was
 * found. The audit and the Rig's own signal must outlive the Patch that uses them. Where a
 * HostError is caught here, it becomes a CheckFailure, so that it counts as a finding about the
 * module.
 */
#include "vxhost/check/checks/module_driver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

using vorlanx::PinDataType;

// The instance exists only to have its table read and is gone when the layout, returned by value,
// reaches the caller.
PinLayout readLayout(const std::shared_ptr<const ModuleLibrary>& module, std::int32_t number) {
  try {
    DspInstance dsp(module, number);
    return dsp.readPinLayout();
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
}

// Counting stops at the first number answered with 0, or at MaxModules, which bounds the loop for
// a module that never answers 0. If 0 and 1 are answered and 2 is not, the result is 2, and 3 is
// never asked.
std::int32_t countModules(const ModuleLibrary& module) {
  std::int32_t count = 0;
  while (count < MaxModules) {
    vorlanx::ModuleProperties record{};
    if (module.getModuleProperties()(count, &record) == 0) break;
    ++count;
  }
  return count;
}

// Finds out by making an instance. Null means no GUI side and is no failure, but a HostError while
// adopting what was made is one. The local wrapper is destroyed before the answer is returned.
bool makesGuiInstances(const ModuleLibrary& module, std::int32_t number) {
  void* made = module.makeModule()(number, 2, callback_registry::callback(), nullptr);
  if (made == nullptr) return false;
  try {
    GuiInstance adopted(static_cast<vorlanx::GuiDescriptor*>(made), Ownership::Host);
  } catch (const HostError& e) {
    throw CheckFailure("makeModule(" + std::to_string(number) + ", 2): " + e.what());
  }
  return true;
}

// Picks the two rows to link. With rows 0 DSP input, 1 DSP output and 2 GUI, the result is {1, 2};
// without the output in row 1 it falls back to {0, 2}. A table with no GUI pins gives {0, 0}, and
// one with no DSP pins fails.
LinkEnds linkEndsFor(const PinLayout& layout) {
  const PinInfo* firstDsp = nullptr;
  for (const PinInfo& pin : layout.pins()) {
    if (pin.onDspSide()) {
      firstDsp = &pin;
      break;
    }
  }
  if (firstDsp == nullptr) throw CheckFailure("the pin table has no pin on the DSP side");
  for (const PinInfo& pin : layout.pins()) {
    if (pin.onDspSide()) continue;
    const PinInfo* feeder = nullptr;
    // The search goes upwards from the GUI pin, so the nearest DSP output above it wins, not the
    // first in the table.
    for (std::int32_t row = pin.row - 1; row >= 0 && feeder == nullptr; --row) {
      const PinInfo* above = layout.row(row);
      if (above->onDspSide() && above->direction == vorlanx::PinDirection::Out) feeder = above;
    }
    // Returning here means that only the first GUI pin is ever considered.
    return LinkEnds{(feeder != nullptr ? feeder : firstDsp)->row, pin.row};
  }
  return LinkEnds{firstDsp->row, firstDsp->row};
}

// The pointers lead into the layout, which must outlive the result.
std::vector<const PinInfo*> settableProperties(const PinLayout& layout) {
  std::vector<const PinInfo*> pins;
  for (const PinInfo& pin : layout.pins()) {
    if (pin.isProperty() && pin.onDspSide() && hasValueWidth(pin.dataType)) pins.push_back(&pin);
  }
  return pins;
}

PinValue ordinaryValue(Random& random, const PinInfo& pin) {
  switch (pin.dataType) {
    case PinDataType::List:
      // An empty item list would leave nothing to draw from, so the bound is kept at 1 or more.
      // Three items give 0, 1 or 2.
      return PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(random.below(
                                               std::max<std::size_t>(pin.items.size(), 1))));
    case PinDataType::Bool:
      return PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(random.below(2)));
    case PinDataType::Float: {
      // Mostly the default's neighbourhood and small magnitudes, as a user sets them.
      const double magnitude = random.logBetween(1e-3, 1e3);
      return PinValue::ofFloat(static_cast<float>(random.chance(0.3) ? -magnitude : magnitude));
    }
    default:
      return PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(random.between(-1000, 1000)));
  }
}

// Draws values a user would not normally set, mixed with some ordinary ones, so that a module
// meets bad values between good ones.
PinValue hostileValue(Random& random, const PinInfo& pin) {
  switch (pin.dataType) {
    case PinDataType::List: {
      const auto items = static_cast<std::int32_t>(pin.items.size());
      // With 4 items, the nearest misses are -1 and 4, just outside the valid 0 to 3.
      const std::int32_t edges[] = {-1, items, items + 1, -2, 32767, -32768, 0};
      if (random.chance(0.3)) return ordinaryValue(random, pin);
      // This second draw happens only if the first did not return, so the shares are 30% ordinary,
      // 35% edges and 35% any 16-bit number.
      if (random.chance(0.5)) return PinValue::ofInt(pin.dataType, random.pick(edges));
      return PinValue::ofInt(pin.dataType,
                             static_cast<std::int32_t>(random.between(-32768, 32767)));
    }
    case PinDataType::Bool: {
      const std::int32_t edges[] = {2, 127, 128, 255, 1, 0};
      if (random.chance(0.5)) return PinValue::ofInt(pin.dataType, random.pick(edges));
      return PinValue::ofInt(pin.dataType, static_cast<std::int32_t>(random.below(256)));
    }
    case PinDataType::Float: {
      constexpr float inf = std::numeric_limits<float>::infinity();
      // 2147483648 is one more than a signed 32-bit integer can hold, while its negative just
      // fits; the two try a module's conversion from float to integer on both sides.
      const float edges[] = {std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             inf,
                             -inf,
                             0.0f,
                             -0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::epsilon(),
                             2147483648.0f,
                             -2147483648.0f,
                             1e-4f,
                             500.0f,
                             500.5f};
      // One draw settles the kind of value: 40% edges, 30% raw bits, 30% a magnitude of either
      // sign.
      const double pickKind = random.unit();
      if (pickKind < 0.4) return PinValue::ofFloat(random.pick(edges));
      // Any 32 bits: NaNs with payloads, subnormals and everything between.
      if (pickKind < 0.7) return PinValue{PinDataType::Float, random.bits32()};
      const double magnitude = random.logBetween(1e-12, 1e12);
      return PinValue::ofFloat(static_cast<float>(random.chance(0.5) ? -magnitude : magnitude));
    }
    default: {
      const std::int32_t edges[] = {0, 1, -1, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()};
      if (random.chance(0.4)) return PinValue::ofInt(pin.dataType, random.pick(edges));
      // Built from raw bits, so the upper bits are random even for a type that uses fewer of them.
      return PinValue{pin.dataType, random.bits32()};
    }
  }
}

std::unique_ptr<Signal> randomInput(Random& random, double sampleRate, std::int64_t length) {
  std::vector<Segment> segments;
  std::int64_t covered = 0;
  // No segment is longer than a third of the input, so a signal has at least three of them. For
  // 4096 samples the limit is 1365, which makes it at least four. The floor of 2 keeps the range
  // valid for very short inputs.
  const std::int64_t longest = std::max<std::int64_t>(length / 3, 2);
  while (covered < length) {
    // The last segment is cut to what remains, so the lengths add up to exactly the length asked
    // for.
    const std::int64_t samples =
        std::min<std::int64_t>(random.between(1, longest), length - covered);
    const Duration duration{static_cast<double>(samples), true};
    const double volts = (random.unit() * 2.0 - 1.0) * 10.0;
    // Wave frequencies stay below a quarter of the sample rate, so that the samples really change.
    const double hz = std::min(random.logBetween(0.1, 1000.0), sampleRate / 4.0);
    switch (random.below(3)) {
      case 0:
        segments.push_back(Segment::constant(volts, duration));
        break;
      case 1:
        // The added 0.1 keeps the wave from going flat when the drawn voltage is close to 0: -4 V
        // becomes an amplitude of 4.1.
        segments.push_back(Segment::sine(std::fabs(volts) + 0.1, hz, 0.0, duration));
        break;
      default:
        segments.push_back(Segment::square(std::fabs(volts) + 0.1, hz, volts / 2.0, duration));
        break;
    }
    covered += samples;
  }
  // A closing zero, given no duration, follows the drawn part. For a length of 0 it is the whole
  // signal.
  segments.push_back(Segment::constant(0.0));
  return std::make_unique<Signal>(std::move(segments), sampleRate);
}

// Draws the input first, which advances the caller's random numbers, then hands over to the
// constructor below.
Rig::Rig(const std::shared_ptr<const ModuleLibrary>& module, const PinLayout& layout,
         BoundaryAudit& audit, Random& random, const Settings& settings)
    : Rig(module, layout, audit, randomInput(random, settings.sampleRate, settings.inputLength),
          settings) {}

Rig::Rig(const std::shared_ptr<const ModuleLibrary>& module, const PinLayout& layout,
         BoundaryAudit& audit, std::unique_ptr<Signal> input, const Settings& settings)
    : settings_(settings), audit_(audit), input_(std::move(input)) {
  PatchSettings patchSettings;
  patchSettings.moduleNumber = settings.moduleNumber;
  // Without a required GUI side the patch may still have one, so later code asks hasGui() and not
  // the settings.
  patchSettings.guiSide = settings.guiSide ? GuiSide::Required : GuiSide::IfAny;
  patchSettings.sampleRate = settings.sampleRate;
  patchSettings.blockSize = settings.blockSize;
  patchSettings.link = linkEndsFor(layout);
  patchSettings.maxEventsPerClock = settings.maxEventsPerClock;
  patchSettings.dspPinCount = settings.dspPinCount;
  patchSettings.callTiming = settings.callTiming;
  patchSettings.observer = &audit;
  try {
    patch_ = std::make_unique<Patch>(module, patchSettings);
    for (const PinInfo& pin : patch_->pins().pins()) {
      // Every stream input gets the same signal through a plain pointer; the Rig keeps ownership
      // and must hold it as long as the patch runs.
      if (pin.isStreamInput()) patch_->connectInput(pin.row, input_.get());
    }
  } catch (const HostError& e) {
    // describe() reads only settings_, which is already set, so it can be used although the patch
    // was not made.
    throw CheckFailure(describe() + ": " + e.what());
  }
}

std::string formatRate(double hz) {
  char text[32];
  // Whole rates lose their decimals: 44100 reads "44100 Hz" and 22050.5 reads "22050.500 Hz".
  if (hz == std::floor(hz)) {
    std::snprintf(text, sizeof text, "%.0f Hz", hz);
  } else {
    std::snprintf(text, sizeof text, "%.3f Hz", hz);
  }
  return text;
}

std::string Rig::describe() const {
  return formatRate(settings_.sampleRate) + ", blocks of " + std::to_string(settings_.blockSize);
}

void Rig::run(std::int64_t samples, const std::string& during) {
  try {
    patch_->run(samples);
  } catch (const HostError& e) {
    // The audit is asked first, so that a finding it already holds is reported in place of the
    // HostError, which may be only its consequence.
    audit_.requireClean(during);
    throw CheckFailure(during + ": " + e.what());
  }
  // A DSP instance that has been closed is left out of the settled step, but the audit's findings
  // are still required to be clean.
  if (!patch_->dsp().closed()) audit_.settled(patch_->dsp());
  audit_.requireClean(during);
}

std::vector<std::unique_ptr<GuiInstance>> guiInstancesUnderAudit(CheckContext& context,
                                                                 const PinLayout& layout,
                                                                 BoundaryAudit& audit, int count) {
  std::vector<std::unique_ptr<GuiInstance>> instances;
  try {
    for (int i = 0; i < count; ++i) {
      auto instance = std::make_unique<GuiInstance>(context.module(), context.moduleNumber());
      // The observer is set before the pins are defined and the instance initialised, so the audit
      // is in place for both steps. The caller must keep the audit alive longer than the instances
      // returned.
      instance->setObserver(&audit);
      instance->definePins(layout);
      instance->initialise(false);
      instances.push_back(std::move(instance));
    }
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
  return instances;
}

// Fills in only what the context decides; the remaining fields keep their defaults for the caller
// to change.
Rig::Settings rigSettings(CheckContext& context) {
  Rig::Settings settings;
  settings.moduleNumber = context.moduleNumber();
  settings.guiSide = context.sides().gui;
  return settings;
}

// Closes the GUI instance before the DSP one and sends the opcode itself, so that each answer can
// be checked. The audit is asked last and so covers both closes.
void Rig::close(const std::string& during) {
  if (patch_->hasGui()) {
    const vorlanx::HostResult gui = patch_->gui().dispatch(vorlanx::GuiOpcode::Close);
    require(gui == 1, during + ": dispatcher opcode 1 (Close) of the GUI instance answered " +
                          std::to_string(gui) + ", not 1");
  }
  const vorlanx::HostResult dsp = patch_->dsp().dispatch(vorlanx::DspOpcode::Close);
  require(dsp == 1, during + ": dispatcher opcode 1 (Close) of the DSP instance answered " +
                        std::to_string(dsp) + ", not 1");
  audit_.requireClean(during);
}

void requireProcessRecordMatches(const vorlanx::DspDescriptor& descriptor,
                                 vorlanx::HostResult answer, const std::string& during) {
  // An answer of 0 is accepted as offering no record; anything else is taken as an address and
  // read.
  if (answer == 0) return;
  const auto* info = reinterpret_cast<const vorlanx::ProcessRecordInfo*>(answer);
  // The null test on the record must come before the routine is read through it below.
  require(info->kind == 1 && info->recordSize == 16 && info->record != nullptr &&
              info->reserved == 0,
          during + ": dispatcher opcode 13 answered a record reading {" +
              std::to_string(info->kind) + ", " + std::to_string(info->recordSize) + ", " +
              describeAddress(info->record) + ", " + std::to_string(info->reserved) +
              "}, not {1, 16, the process record, 0}");
  const vorlanx::ProcessRoutine routine = descriptor.currentProcess;
  // The routine is held in two places, the record and the descriptor, and both must name the same
  // one at this moment.
  require(info->record->routine == routine,
          during + ": the process record's routine " +
              describeAddress(reinterpret_cast<const void*>(info->record->routine)) +
              " is not the descriptor's routine word " +
              describeAddress(reinterpret_cast<const void*>(routine)));
}

void requireProcessRecordMatches(DspInstance& dsp, const std::string& during) {
  // The opcode is sent before the descriptor is read, so the comparison uses the routine word as
  // it stands after the call.
  const vorlanx::HostResult answer = dsp.dispatch(vorlanx::DspOpcode::GetProcessRecord);
  requireProcessRecordMatches(*dsp.descriptor(), answer, during);
}

}  // namespace vxhost::check
