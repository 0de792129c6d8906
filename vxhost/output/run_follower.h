#pragma once
// What a run shows, passed on as the run goes: a header known once the run has started, the
// events of the timeline and the module's reports in clock order, the stretches the module slept,
// and the counters of the summary. A RunFollower reads them from a patch piece by piece and clears
// the patch's log behind it, so that a run of any length holds only the piece not yet passed on.

#include <cstdint>
#include <string>
#include <vector>

#include "vxhost/lib/patch.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/signal/signal.h"

namespace vxhost {

// An output pin whose values the run follows: a GUI-side pin by the GUI instance's writes, a
// DSP-side one by the module's reports on it.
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
};

struct PropertyChange {
  std::int64_t clock = 0;
  std::int32_t row = 0;
  PinValue value;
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
  std::int32_t inputRow = -1;      // the AudioStream input the signal feeds
  std::int32_t levelRow = -1;      // a Float property drawn over the input in the plot; -1 for none
  std::vector<WatchedPin> watched;
  std::vector<PropertyStart> properties;
  std::vector<PropertyChange> changes;  // in clock order

  double seconds(std::int64_t clock) const noexcept { return static_cast<double>(clock) / sampleRate; }
  // "\"Bool\"", or "row 12" for a row the layout does not have.
  std::string pinName(std::int32_t row) const;
  std::string valueText(std::int32_t row, const PinValue& value) const;
  // The watched pins' names, quoted and separated by commas.
  std::string watchedNames() const;
};

enum class RunEventKind {
  Input,     // the input's state changed (state)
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
};

// A report of the module with every watched pin's value once the reports at or before its clock
// had been carried to the GUI side.
struct ReportRow {
  PinReport report;
  const std::vector<PinValue>* watched = nullptr;
};

struct WatchedCount {
  std::uint64_t changes = 0;  // not counting the first write
  std::uint64_t writes = 0;
  std::int64_t trueSamples = 0;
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
  virtual void end(const RunHeader&, const RunSummary&) {}
};

class RunFollower {
 public:
  // The header and the sinks must outlive the follower.
  RunFollower(const RunHeader& header, std::vector<RunSink*> sinks);

  void begin();
  // Takes what the patch logged since the last call and clears its log. Passes on what lies
  // before the patch's clock; what lies at or after it waits for the next call, since events at
  // the clock that ends one piece may follow in the next. With `last`, passes on everything.
  void follow(Patch& patch, bool last = false);
  // The counters, read from the patch after the last follow.
  RunSummary summary(const Patch& patch, bool interrupted) const;
  void end(const RunSummary& summary);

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
  };

  void take(const Item& item);
  void watchedValue(std::size_t watch, const PinValue& value, std::int64_t clock);
  void closeSleep(std::int64_t to);
  void emit(const RunEvent& event);

  const RunHeader& header_;
  std::vector<RunSink*> sinks_;
  std::vector<Item> pending_;
  std::vector<Item> taking_;
  std::int64_t end_ = 0;
  bool asleep_ = false;
  std::int64_t asleepFrom_ = 0;
  std::vector<PinValue> watchedValues_;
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
