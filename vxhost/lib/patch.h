#pragma once
// A module played as a host plays it in a patch: one DSP instance and one GUI instance (where the
// module has a GUI side), the DSP-to-GUI links between them, the inputs that feed the DSP
// instance, and the sample clock that drives it block by block. Before every block each
// AudioStream pin's buffer address is written into its bound variable, outputs' as well as inputs'.
//
// Starting follows what a host does when a patch starts: the pin table is read, property defaults
// are written into the bound variables, the sample rate and block size are set, the DSP instance is
// opened and the GUI instance initialised, and one state event per property pin and per input is
// delivered at the start clock. Running splits every block at each due event: the block is
// processed up to the event's clock, the event is delivered, and processing goes on. Events due
// at one clock are delivered the host's own first (pin state changes, the inputs' among them),
// then the module's delayed calls, each in the order it was queued: the same order at every
// block size.
//
// What happens is told once, as it happens, to the listeners (PatchListener); the patch itself
// keeps only counters, so a run of any length holds no more than its listeners keep.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/call_timing.h"
#include "vxhost/lib/dsp_gui_link.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/input_source.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch_listener.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/run_counters.h"

namespace vxhost {

// What the host does once a DSP instance asks to sleep (host opcode 10).
enum class SleepRule {
  Honour,               // no process calls until the host's next state event
  HonourDroppingCalls,  // the same, and the delayed calls the instance queued are dropped: those
                        // queued when it asks, and those that come due while it sleeps
  Ignore,               // process calls go on
};

struct PatchSettings {
  float sampleRate = 44100.0f;
  std::int32_t blockSize = 512;
  // What the host announces with DSP opcodes 2 and 3 when it differs from what it runs with: a
  // host may announce a block size it never processes in, or a rate its engine does not run at.
  std::optional<float> announcedSampleRate;
  std::optional<std::int32_t> announcedBlockSize;
  // The host's sample clock when the patch starts.
  std::int64_t startClock = 0;
  // With it on, the start delivers a state event for every property pin and input at the start
  // clock; off, the instance hears of nothing until the first change the caller makes.
  bool announceStart = true;
  SleepRule sleepRule = SleepRule::Honour;
  // The module of the file to play (the number getModuleProperties and makeModule take).
  std::int32_t moduleNumber = 0;
  // The DSP-to-GUI link; unset, the links the pin table's flags describe (findLinkEnds), none
  // for a module without one.
  std::optional<LinkEnds> link;
  // Whether a module without a GUI side (makeModule makes no GUI instance) is played.
  GuiSide guiSide = GuiSide::Required;
  // Passes the samples of every AudioStream output on to the listeners after each block
  // (PatchListener::outputsProcessed).
  bool passOutputs = false;
  // A module that keeps queueing events due at one clock is stopped with an error after this many
  // deliveries at that clock.
  std::int32_t maxEventsPerClock = 10000;
  std::size_t maxQueuedEvents = 1 << 16;
  // The DSP pin count the host reports (host opcode 14); the pin table's when unset. The host sends
  // state events only to the DSP pins below it, as it knows no others.
  std::optional<std::int32_t> dspPinCount;
  // How the host delivers the delayed calls the module queues for itself.
  CallTiming callTiming = CallTiming::Exact;
  // Watches every boundary call from the first one on (the pin table is read while the patch is
  // made); it must outlive the patch.
  CallObserver* observer = nullptr;
};

class Patch final : private DspEventListener, private GuiWriteListener {
 public:
  // Creates both instances and reads the pin table; throws HostError on what the module refuses.
  explicit Patch(std::shared_ptr<const ModuleLibrary> module, PatchSettings settings = {});
  ~Patch() override;
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  const PinLayout& pins() const noexcept { return dsp_.layout(); }
  const PatchSettings& settings() const noexcept { return settings_; }
  DspInstance& dsp() noexcept { return dsp_; }
  const DspInstance& dsp() const noexcept { return dsp_; }
  // False for a module without a GUI side; gui() is then an instance whose calls do nothing.
  bool hasGui() const noexcept { return gui_.exists(); }
  GuiInstance& gui() noexcept { return gui_; }
  const GuiInstance& gui() const noexcept { return gui_; }
  // Null for a module without a link.
  const DspGuiLink* link() const noexcept { return link_.get(); }
  // Watches every boundary call of both instances; null stops watching.
  void setObserver(CallObserver* observer) noexcept;

  // The value a property pin starts with (before start), or a change delivered at the present
  // clock (after start). Throws HostError when the row is no property pin. A property of the GUI
  // side alone is written into the GUI instance's value and announced with GUI opcode 7.
  void setProperty(std::int32_t row, PinValue value);
  // A change delivered at a later clock: the variable is written just before its state event.
  void setPropertyAt(std::int64_t clock, std::int32_t row, PinValue value);
  // The same for a property that carries text (carriesText): the GUI side's text of the pin.
  void setPropertyText(std::int32_t row, std::string text);
  void setPropertyTextAt(std::int64_t clock, std::int32_t row, std::string text);
  // The host's present value of a property pin.
  PinValue property(std::int32_t row) const;

  // Feeds an AudioStream input (by row) from source, which must outlive the patch's run. Inputs
  // left unconnected receive silence. Before start only.
  void connectInput(std::int32_t row, const InputSource* source);

  void start();
  bool started() const noexcept { return started_; }
  // Advances the clock by `samples`, starting the patch first if needed. Throws HostError when
  // the module misbehaves (an event flood, an overfull queue); the patch cannot run afterwards.
  void run(std::int64_t samples);
  std::int64_t clock() const noexcept { return clock_; }

  // Each listener hears every event from its adding on, until it is removed; it must outlive
  // its listening. Adding or removing one from inside a hook is not allowed.
  void addListener(PatchListener* listener);
  void removeListener(PatchListener* listener) noexcept;
  const RunCounters& counters() const noexcept { return counters_; }
  // Every property's row and the host's value of it when the patch started.
  const std::vector<std::pair<std::int32_t, PinValue>>& startProperties() const noexcept {
    return startProperties_;
  }
  // The AudioStream outputs by row, in table order.
  const std::vector<std::int32_t>& outputRows() const noexcept { return outputRows_; }

 private:
  struct Input {
    std::int32_t row;
    std::int32_t dspIndex;
    const InputSource* source;
    StreamChange next;
  };

  const PinInfo& propertyPin(std::int32_t row) const;
  void queueStateEvent(std::int64_t clock, const PinInfo& pin, std::int32_t state,
                       std::optional<PendingWrite> write);
  void runBlock(std::int64_t start, std::int32_t count);
  void processRange(std::int64_t blockStart, std::int64_t from, std::int64_t to);
  void deliverDue(std::int64_t at);
  void afterModuleCall();
  static bool isModulesDelayedCall(const QueuedEvent& queued) noexcept;
  void fail(const std::string& why);

  void pinReported(const PinReport& report) noexcept override;
  void sleepRequested(std::int64_t clock) noexcept override;
  void routineChanged(std::int64_t clock, const void* routine) noexcept override;
  void guiWritten(const GuiWrite& write) noexcept override;
  void stateChanged(const HostStateChange& change);

  PatchSettings settings_;
  DspInstance dsp_;
  GuiInstance gui_;
  std::unique_ptr<DspGuiLink> link_;
  std::vector<PinValue> values_;    // the host's value of each row
  std::vector<std::string> texts_;  // texts of pending changes of pins that carry text
  std::vector<std::int32_t> outputRows_;
  std::vector<const float*> outputBuffers_;  // with passOutputs
  std::vector<Input> inputs_;
  std::int64_t clock_ = 0;
  bool started_ = false;
  bool failed_ = false;
  std::int64_t processingUntil_ = -1;  // the end of the range being processed, -1 outside
  std::int64_t floodClock_ = -1;
  std::int32_t floodCount_ = 0;
  std::vector<PatchListener*> listeners_;
  RunCounters counters_;
  std::vector<std::pair<std::int32_t, PinValue>> startProperties_;
};

}  // namespace vxhost
