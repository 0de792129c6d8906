#include "vxhost/cli/run_player.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>

#include "vxhost/cli/run_interrupt.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/text.h"
#include "vxhost/lib/text_trace.h"
#include "vxhost/output/run_follower.h"

namespace vxhost::cli {

namespace {

// The plot draws, over the input, the first Float property whose name begins with this word, as
// the level the input is compared with (Vorlanx's "Threshold (TH)").
constexpr std::string_view DefaultLevelWord = "threshold";
// A run is followed, and can be stopped, in pieces of at least this many samples. A module that
// ends the process leaves the outputs holding the run up to the last piece before its call.
constexpr std::int64_t PieceSamples = 2048;

std::int32_t levelRowOf(const PinLayout& layout) {
  for (const PinInfo& pin : layout.pins()) {
    if (!pin.isProperty() || !pin.onDspSide() || pin.dataType != vorlanx::PinDataType::Float)
      continue;
    if (lower(pin.name.substr(0, DefaultLevelWord.size())) == DefaultLevelWord) return pin.row;
  }
  return -1;
}

// A stream that appends what is written to a text at once, so that the channel passes on all of
// it before whatever it sends next.
class TextStream final : private std::streambuf, public std::ostream {
 public:
  explicit TextStream(std::string& into) : std::ostream(this), into_(into) {}
  std::ostream& stream() noexcept { return *this; }

 private:
  using Traits = std::streambuf::traits_type;
  std::streambuf::int_type overflow(std::streambuf::int_type c) override {
    if (!Traits::eq_int_type(c, Traits::eof())) into_ += Traits::to_char_type(c);
    return Traits::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    into_.append(data, static_cast<std::size_t>(count));
    return count;
  }

  std::string& into_;
};

}  // namespace

int playRun(const RunArguments& arguments, RunChannelWriter& channel,
            volatile ModuleCallRecord& record) {
  const RunPlan plan = makeRunPlan(arguments);
  const Signal& signal = *plan.signal;
  TextStream out(channel.standardOutput());
  TextStream traceText(channel.traceFile());
  auto send = [&] {
    if (!channel.flush()) throw HostError("the tool that writes the outputs is gone");
  };

  record.phase = ModuleCallRecord::Loading;
  const std::shared_ptr<const ModuleLibrary> library = ModuleLibrary::load(plan.modulePath);
  record.phase = ModuleCallRecord::MakingInstances;

  // A trace on standard output holds the first block's calls back until the header is out.
  std::stringbuf firstBlockTrace;
  std::ostream traceOut(&firstBlockTrace);
  std::unique_ptr<TextTrace> trace;
  if (plan.trace || plan.traceFile)
    trace = std::make_unique<TextTrace>(plan.traceFile ? traceText.stream() : traceOut);
  ModuleCallWatch watch(record, trace.get());
  // A trace on standard output shows each block's calls next to the timeline lines they made.
  const bool traceOnStdout = trace && !plan.traceFile;
  const std::int64_t blocksPerPiece =
      traceOnStdout
          ? 1
          : std::max<std::int64_t>(1, PieceSamples / std::max<std::int32_t>(plan.blockSize, 1));
  const std::int64_t piece = blocksPerPiece * plan.blockSize;

  const ModuleIdentity identity = library->identityOf(plan.moduleNumber);
  PatchSettings settings;
  settings.sampleRate = static_cast<float>(plan.sampleRate);
  settings.blockSize = plan.blockSize;
  settings.observer = &watch;
  settings.moduleNumber = plan.moduleNumber;
  settings.guiSide = GuiSide::IfAny;
  settings.dspPinCount = plan.dspPins;
  if (plan.link) settings.link = LinkEnds{plan.link->first, plan.link->second};
  // The audio outputs' samples are kept where they are watched, drawn or written.
  const bool passOutputs = plan.audioOut.has_value() || plan.plot.has_value();
  settings.passOutputs = passOutputs || !plan.watch.empty();
  auto patch = std::make_unique<Patch>(library, settings);
  if (trace) trace->setLayout(&patch->pins());

  const ResolvedPlan resolved = resolveAgainst(plan, patch->pins());
  for (const PropertySetting& setting : resolved.settings) {
    if (setting.text) {
      patch->setPropertyText(setting.row, *setting.text);
    } else {
      patch->setProperty(setting.row, setting.value);
    }
  }
  for (const PropertySetting& change : resolved.changes) {
    if (change.text) {
      patch->setPropertyTextAt(change.clock, change.row, *change.text);
    } else {
      patch->setPropertyAt(change.clock, change.row, change.value);
    }
  }
  if (plan.signalFeedsFirst && resolved.signalRow >= 0)
    patch->connectInput(resolved.signalRow, &signal);
  for (std::size_t i = 0; i < plan.feeds.size(); ++i)
    patch->connectInput(resolved.feedRows[i], &plan.feeds[i].signal);
  record.phase = ModuleCallRecord::Running;

  RunHeader header;
  header.modulePath = library->path();
  header.moduleName = identity.name;
  header.signalText = plan.signalText;
  for (const PinInfo& pin : patch->pins().pins()) {
    if (pin.isStreamOutput() && passOutputs) header.outputRows.push_back(pin.row);
    if (!pin.isStreamInput()) continue;
    InputFeed feed{pin.row, {}};
    if (pin.row == resolved.signalRow && plan.signalFeedsFirst) feed.text = plan.signalText;
    for (std::size_t i = 0; i < plan.feeds.size(); ++i) {
      if (resolved.feedRows[i] == pin.row) feed.text = plan.feeds[i].text;
    }
    header.inputs.push_back(std::move(feed));
  }
  header.namesInputs = !(header.inputs.size() <= 1 && plan.feeds.empty());
  if (header.inputs.empty()) header.signalText = "none (the module has no audio input)";
  if (plan.audioOut && header.outputRows.empty()) {
    throw UsageError("--audio-out " + plan.audioOut->path + ": the module has no audio output");
  }
  header.sampleRate = plan.sampleRate;
  header.blockSize = plan.blockSize;
  header.samples = plan.samples;
  header.layout = patch->pins();
  header.signal = &signal;
  header.inputRow = resolved.signalRow;
  header.levelRow = levelRowOf(header.layout);
  for (const PinInfo* pin : resolved.watched) {
    header.watched.push_back(
        WatchedPin{pin->row, pin->dspIndex, pin->guiSide(), pin->dataType, pin->name});
  }
  for (const PropertySetting& change : resolved.changes) {
    header.changes.push_back(
        PropertyChange{change.clock, change.row, change.value, change.text.value_or("")});
  }
  RunFollower follower(header, {&channel});
  patch->addListener(&follower);

  RunInterrupt interrupt;
  std::string failure;
  auto runFor = [&](std::int64_t samples) {
    try {
      patch->run(samples);
    } catch (const HostError& e) {
      failure = e.what();
    }
  };
  auto followPiece = [&] {
    follower.follow(*patch);
    channel.snapshot(follower.summary(*patch, false));
    send();
  };

  // The header shows the properties as the module holds them once its first block has run: the
  // state events that start it have been delivered, and a module may have clamped a value in place.
  runFor(std::min<std::int64_t>(plan.blockSize, plan.samples));
  for (const auto& [row, value] : patch->startProperties()) {
    PropertyStart start{row, value, false, value, {}};
    if (const PinInfo* textPin = patch->pins().row(row);
        textPin != nullptr && carriesText(*textPin)) {
      start.text = patch->gui().text(row);
    }
    const PinInfo* pin = patch->pins().row(row);
    const bool changedInFirstBlock =
        std::any_of(resolved.changes.begin(), resolved.changes.end(),
                    [&](const auto& c) { return c.row == row && c.clock < plan.blockSize; });
    if (pin != nullptr && pin->variable != nullptr && hasValueWidth(pin->dataType) &&
        !changedInFirstBlock) {
      start.held = readBound(pin->variable, pin->dataType);
      start.heldDiffers = start.held.bits != value.bits;
    }
    header.properties.push_back(start);
  }
  follower.begin();
  if (traceOnStdout) {
    out.stream() << firstBlockTrace.str();
    traceOut.rdbuf(out.stream().rdbuf());
  }
  followPiece();
  while (failure.empty() && patch->clock() < plan.samples && !interrupt.requested()) {
    runFor(std::min(piece, plan.samples - patch->clock()));
    followPiece();
  }
  const bool interrupted = failure.empty() && patch->clock() < plan.samples;
  follower.follow(*patch, true);
  const RunSummary summary = follower.summary(*patch, interrupted);
  const std::int64_t ran = patch->clock();
  channel.snapshot(summary);
  send();
  // Closing the instances belongs to the run: a trace shows it before the summary.
  record.phase = ModuleCallRecord::Closing;
  patch.reset();
  record.phase = ModuleCallRecord::Finished;
  follower.end(summary);
  const int status = failure.empty() ? (interrupted ? ExitInterrupted : ExitSuccess) : ExitFailure;
  channel.finish(RunEnding{status, ran, interrupted, failure});
  send();
  return status;
}

}  // namespace vxhost::cli
