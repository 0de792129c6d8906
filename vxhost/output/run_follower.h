#pragma once
// What a run shows, passed on as the run goes: a header known once the run has started, the
// events of the timeline and the module's reports in clock order, the stretches the module slept,
// and the counters of the summary. A RunFollower listens to a patch's events and passes them on
// piece by piece, so that a run of any length holds only the piece not yet passed on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/lib/output_samples.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/patch_listener.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/signal/signal.h"

namespace vxhost {

// An output pin whose values the run follows: a GUI-side pin by the GUI instance's writes (its
// texts, for a pin that carries text), a DSP-side one by the module's reports on it, and an
// AudioStream output by its sample, in volts, at each report and each change of the host.
struct WatchedPin {
  std::int32_t row = -1;
  std::int32_t dspIndex = -1;
  bool guiSide = false;
  std::int32_t dataType = 0;
  std::string name;
};

// A property at the start: the host's value, and the module's own where it holds another one
// once the run has started (a module may clamp a value in place).
struct PropertyStart {
  std::int32_t row = 0;
  PinValue value;
  bool heldDiffers = false;
  PinValue held;
  std::string text;  // for a pin that carries text
};

struct PropertyChange {
  std::int64_t clock = 0;
  std::int32_t row = 0;
  PinValue value;
  std::string text;  // for a pin that carries text
};

// An AudioStream input and what feeds it; an empty text for one left silent.
struct InputFeed {
  std::int32_t row = -1;
  std::string text;
};

struct RunHeader {
  std::string modulePath;
  std::string moduleName;
  std::string signalText;
  double sampleRate = 0.0;
  std::int32_t blockSize = 0;
  std::int64_t samples = 0;  // as planned; an interrupted run ends earlier
  PinLayout layout;
  const Signal* signal = nullptr;  // must outlive every user of the header
  std::int32_t inputRow = -1;      // the AudioStream input the signal feeds; -1 for none
  // Every AudioStream input with its feed, in table order; for a module with one input fed by
  // the plain signal, the signal's text alone is shown.
  std::vector<InputFeed> inputs;
  bool namesInputs = false;
  // The AudioStream outputs whose samples the run passes on (RunSink::outputs), in table order.
  std::vector<std::int32_t> outputRows;
  std::int32_t levelRow = -1;  // a Float property drawn over the input in the plot; -1 for none
  std::vector<WatchedPin> watched;
  std::vector<PropertyStart> properties;
  std::vector<PropertyChange> changes;  // in clock order

  double seconds(std::int64_t clock) const noexcept {
    return static_cast<double>(clock) / sampleRate;
  }
  // "\"Bool\"", or "row 12" for a row the layout does not have.
  std::string pinName(std::int32_t row) const;
  // An AudioStream output's value is in volts; a pin that carries text shows `text`, quoted.
  std::string valueText(std::int32_t row, const PinValue& value,
                        const std::string& text = {}) const;
  // The watched pins' names, quoted and separated by commas.
  std::string watchedNames() const;
};

enum class RunEventKind {
  Input,     // an input's state changed (row, state): the signal's, or another fed input's
  Property,  // a property change was delivered (row, value)
  Watched,   // a watched pin changed (watch, value)
  Asleep,    // the module asked to sleep and the host stopped processing it
};

struct RunEvent {
  std::int64_t clock = 0;
  RunEventKind kind = RunEventKind::Input;
  std::int32_t row = -1;
  std::int32_t state = 0;
  std::size_t watch = 0;  // index into RunHeader::watched
  PinValue value;
  bool wakesModule = false;
  std::string text;  // the value of a pin that carries text
};

// A report of the module with every watched pin's value once the reports at or before its clock
// had been carried to the GUI side.
struct ReportRow {
  PinReport report;
  const std::vector<PinValue>* watched = nullptr;
  const std::vector<std::string>* watchedTexts = nullptr;  // null, or one per watched pin
};

struct WatchedCount {
  std::uint64_t changes = 0;  // not counting the first write
  std::uint64_t writes = 0;
  std::int64_t trueSamples = 0;
  // An audio output's every sample of the run, in volts: its lowest and highest (NaN left out),
  // and how many were NaN. Its changes and writes count the values taken at reports alone.
  std::optional<double> lowestVolts;
  std::optional<double> highestVolts;
  std::int64_t nanSamples = 0;
};

struct RunSummary {
  std::int64_t samples = 0;  // run
  bool interrupted = false;
  std::vector<std::pair<std::int32_t, std::uint64_t>> reports;  // per row, in row order
  std::uint64_t delayedCalls = 0;
  std::uint64_t sleepRequests = 0;
  std::int64_t asleepSamples = 0;
  std::uint64_t sleepStretches = 0;
  std::vector<WatchedCount> watched;
  std::uint64_t blocks = 0;
  std::uint64_t processCalls = 0;
  std::uint64_t skippedAsleep = 0;
  std::uint64_t routineChanges = 0;
  std::uint64_t events = 0;
};

// Where a run's account goes: the readable text, CSV, JSON, the plot.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void begin(const RunHeader&) {}
  virtual void event(const RunHeader&, const RunEvent&) {}
  virtual void report(const RunHeader&, const ReportRow&) {}
  // A stretch the module slept, [from, to), once it has ended.
  virtual void slept(const RunHeader&, std::int64_t /*from*/, std::int64_t /*to*/) {}
  // The samples of the header's outputRows, frame by frame, passed on piece by piece in order.
  virtual void outputs(const RunHeader&, std::int64_t /*start*/,
                       const std::vector<float>& /*frames*/) {}
  virtual void end(const RunHeader&, const RunSummary&) {}
};

// Added to the patch it follows (Patch::addListener) before the patch starts.
class RunFollower final : public PatchListener {
 public:
  // The header and the sinks must outlive the follower. The patch passes the samples of its
  // AudioStream outputs on when any is watched or the header's outputRows are to be passed on
  // (PatchSettings::passOutputs).
  RunFollower(const RunHeader& header, std::vector<RunSink*> sinks);

  void begin();
  // Passes on what the patch told since the last call and lies before the patch's clock; what
  // lies at or after it waits for the next call, since events at the clock that ends one piece
  // may follow in the next. With `last`, passes on everything.
  void follow(const Patch& patch, bool last = false);
  // The counters, read from the patch after the last follow.
  RunSummary summary(const Patch& patch, bool interrupted) const;
  void end(const RunSummary& summary);

  void stateChanged(const HostStateChange& change) override;
  void pinReported(const PinReport& report) override;
  void guiWritten(const GuiWrite& write) override;
  void sleepRequested(std::int64_t from) override;
  void outputsProcessed(std::int64_t start, std::int32_t frames,
                        const std::vector<const float*>& buffers) override;

 private:
  enum class ItemType { HostState, GuiWrite, SleepRequest, Report };
  struct Item {
    std::int64_t clock;
    int order;  // at one clock: input, properties, watched pins, sleep, reports
    ItemType type;
    std::int32_t row;
    std::int32_t state;
    bool woke;
    bool carriesValue;
    PinValue value;
    PinReport report;
    std::string text;
    bool isText = false;
  };

  void take(const Item& item);
  void watchedValue(std::size_t watch, const PinValue& value, std::int64_t clock,
                    const std::string* text = nullptr);
  // The watched AudioStream outputs' samples at the clock, from the samples the patch kept.
  void sampleOutputs(std::int64_t clock);
  // Takes in the watched audio outputs' samples of the piece into their ranges.
  void rangeOfOutputs(const OutputSamples& kept);
  void closeSleep(std::int64_t to);
  void emit(const RunEvent& event);

  const RunHeader& header_;
  std::vector<RunSink*> sinks_;
  std::vector<Item> pending_;  // in clock order up to arrived_, then as they came
  std::size_t arrived_ = 0;    // where the items told since the last follow begin
  std::vector<Item> taking_;
  std::int64_t end_ = 0;
  bool asleep_ = false;
  std::int64_t asleepFrom_ = 0;
  std::vector<PinValue> watchedValues_;
  std::vector<std::string> watchedTexts_;
  // Per watched pin, its column in the kept output samples; -1 for a pin that is no audio output.
  std::vector<std::int32_t> outputColumns_;
  OutputSamples kept_;                      // the samples told since the last follow
  const OutputSamples* outputs_ = nullptr;  // during follow
  std::vector<float> lastFrame_;            // the last frame kept before the present piece
  std::vector<bool> watchedSeen_;
  std::vector<std::int64_t> watchedSince_;
  std::vector<WatchedCount> watchedCounts_;
  std::vector<std::pair<std::int32_t, std::uint64_t>> reports_;
  std::uint64_t sleepRequests_ = 0;
  std::int64_t asleepSamples_ = 0;
  std::uint64_t sleepStretches_ = 0;
};

// Whether a watched value counts as true: a Float by being non-zero, anything else by its bits.
bool isTrue(const PinValue& value) noexcept;

}  // namespace vxhost
