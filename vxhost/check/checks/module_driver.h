#pragma once
// What the checks share to drive a module: its pin table, a patch under audit fed by a random
// input, and the values a host may write into property pins, from ordinary to hostile.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/check/audit/boundary_audit.h"
#include "vxhost/check/checks/random.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/signal/signal.h"

namespace vxhost::check {

class CheckContext;

// The pin table as an unopened DSP instance of module `number` describes it.
PinLayout readLayout(const std::shared_ptr<const ModuleLibrary>& module, std::int32_t number = 0);
// The modules the file holds, numbered from 0 up to the first number getModuleProperties answers 0
// for; counted up to MaxModules.
inline constexpr std::int32_t MaxModules = 4096;
std::int32_t countModules(const ModuleLibrary& module);

// Whether makeModule(number, 2) makes a GUI instance; one it makes is closed again.
bool makesGuiInstances(const ModuleLibrary& module, std::int32_t number);

// The ends of the module's DSP-to-GUI link: the first GUI-only row, fed by the nearest DSP-side
// output above it. A table without a GUI-only row links its first DSP-side row to itself, which
// only makes the host announce that row's reports to the GUI instance too.
LinkEnds linkEndsFor(const PinLayout& layout);

// Property pins whose values the host can write: on the DSP side, of a data type with a width.
std::vector<const PinInfo*> settableProperties(const PinLayout& layout);

// A value a user could choose: a List item, a Bool 0 or 1, a moderate finite number.
PinValue ordinaryValue(Random& random, const PinInfo& pin);
// Any value the pin's storage can hold, with a bias towards the edges: positions outside a List,
// Bool bytes other than 0 and 1, NaN, infinities, zeros of both signs, subnormals and extremes.
PinValue hostileValue(Random& random, const PinInfo& pin);

// An input of `length` samples in random stretches: sine and square waves (Streaming) and
// constants (Static), so that the module sees its input start and stop changing.
std::unique_ptr<Signal> randomInput(Random& random, double sampleRate, std::int64_t length);

// A patch of the module, watched by an audit from its first call, with every AudioStream input fed
// by one random input.
class Rig {
 public:
  struct Settings {
    std::int32_t moduleNumber = 0;
    bool guiSide = true;  // the module makes GUI instances
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 512;
    std::int64_t inputLength = 44100;
    std::int32_t maxEventsPerClock = 2000;
    std::optional<std::int32_t> dspPinCount;  // the pin table's when unset
    CallTiming callTiming = CallTiming::Exact;
  };

  Rig(const std::shared_ptr<const ModuleLibrary>& module, const PinLayout& layout,
      BoundaryAudit& audit, Random& random, const Settings& settings);
  // Fed by `input` instead of a random one.
  Rig(const std::shared_ptr<const ModuleLibrary>& module, const PinLayout& layout,
      BoundaryAudit& audit, std::unique_ptr<Signal> input, const Settings& settings);

  Patch& patch() noexcept { return *patch_; }
  const Settings& settings() const noexcept { return settings_; }
  // "48000 Hz, blocks of 17": for messages.
  std::string describe() const;
  // Runs `samples` samples. A host error (an event flood, an overfull queue) fails the check,
  // and so does anything the audit found.
  void run(std::int64_t samples, const std::string& during);
  // Closes the GUI instance, then the DSP instance; each must answer 1.
  void close(const std::string& during);

 private:
  Settings settings_;
  BoundaryAudit& audit_;
  std::unique_ptr<Signal> input_;  // declared before the patch, which must go first
  std::unique_ptr<Patch> patch_;
};

// GUI instances of the module the check checks, watched by the audit, their pins defined from the
// table and each initialised: what a host plays of a module without DSP pins.
std::vector<std::unique_ptr<GuiInstance>> guiInstancesUnderAudit(CheckContext& context,
                                                                 const PinLayout& layout,
                                                                 BoundaryAudit& audit, int count);

// A rig's settings for the module the check checks: its number, and whether it has a GUI side.
Rig::Settings rigSettings(CheckContext& context);

// A DSP instance's answer to dispatcher opcode 13 must be 0 (it keeps no process record) or the
// address of {1, 16, its process record, 0}, whose routine is the descriptor's routine word.
// Fails the check when it is neither.
void requireProcessRecordMatches(const vorlanx::DspDescriptor& descriptor,
                                 vorlanx::HostResult answer, const std::string& during);
// The same for an instance the host drives, asked through its dispatcher.
void requireProcessRecordMatches(DspInstance& dsp, const std::string& during);

std::string formatRate(double hz);

}  // namespace vxhost::check
