#include "vxhost/cli/run_command.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <sstream>

#include "vxhost/cli/output_file.h"
#include "vxhost/cli/run_interrupt.h"
#include "vxhost/cli/run_progress.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/text_trace.h"
#include "vxhost/output/csv_report.h"
#include "vxhost/output/json_report.h"
#include "vxhost/output/run_follower.h"
#include "vxhost/output/svg_plot.h"
#include "vxhost/output/timeline.h"

namespace vxhost::cli {

namespace {

// The plot draws, over the input, the first Float property whose name begins with this word, as
// the level the input is compared with (Vorlanx's "Threshold (TH)").
constexpr std::string_view DefaultLevelWord = "threshold";
// A run is followed, and can be stopped, in pieces of about this many samples.
constexpr std::int64_t PieceSamples = 65536;

std::int32_t levelRowOf(const PinLayout& layout) {
  for (const PinInfo& pin : layout.pins()) {
    if (!pin.isProperty() || !pin.onDspSide() || pin.dataType != vorlanx::PinDataType::Float) continue;
    std::string start = pin.name.substr(0, DefaultLevelWord.size());
    for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (start == DefaultLevelWord) return pin.row;
  }
  return -1;
}

std::optional<OutputFile> open(const std::optional<OutputTarget>& target) {
  if (!target) return std::nullopt;
  return std::optional<OutputFile>(std::in_place, target->path);
}

}  // namespace

int runCommand(const RunArguments& arguments, std::ostream& out, std::ostream& err) {
  const RunPlan plan = makeRunPlan(arguments);
  const Signal& signal = *plan.signal;
  for (const std::string& warning : plan.warnings) err << "vxhost run: warning: " << warning << "\n";

  const std::shared_ptr<const ModuleLibrary> library = ModuleLibrary::load(plan.modulePath);
  std::optional<OutputFile> traceFile = open(plan.traceFile);
  std::optional<OutputFile> csvFile = open(plan.csv);
  std::optional<OutputFile> jsonFile = open(plan.json);
  std::optional<OutputFile> plotFile = open(plan.plot);
  std::optional<OutputFile> standardOutput;
  RunProgress progress(plan.samples, plan.sampleRate, out);
  std::ostream& shown = progress.rows();  // standard output, around the progress line
  std::ostream* account = plan.accountToStdout ? &shown : nullptr;
  auto checkOutputs = [&] {
    for (std::optional<OutputFile>* file : {&traceFile, &csvFile, &jsonFile, &plotFile}) {
      if (*file) (*file)->check();
    }
    if (account != nullptr && !*account) OutputFile::checkStandardOutput();
  };

  // A trace on standard output holds the first block's calls back until the header is out.
  std::stringbuf firstBlockTrace;
  std::ostream traceOut(&firstBlockTrace);
  std::unique_ptr<TextTrace> trace;
  if (plan.trace || traceFile) trace = std::make_unique<TextTrace>(traceFile ? traceFile->stream() : traceOut);
  PatchSettings settings;
  settings.sampleRate = static_cast<float>(plan.sampleRate);
  settings.blockSize = plan.blockSize;
  settings.observer = trace.get();
  auto patch = std::make_unique<Patch>(library, settings);
  if (trace) trace->setLayout(&patch->pins());

  const ResolvedPlan resolved = resolveAgainst(plan, patch->pins());
  for (const PropertySetting& setting : resolved.settings) patch->setProperty(setting.row, setting.value);
  for (const PropertySetting& change : resolved.changes) patch->setPropertyAt(change.clock, change.row, change.value);
  const PinInfo* input = nullptr;
  for (const PinInfo& pin : patch->pins().pins()) {
    if (pin.isStreamInput()) {
      input = &pin;
      break;
    }
  }
  if (input == nullptr) throw HostError(library->path() + ": the module has no AudioStream input to feed");
  patch->connectInput(input->row, &signal);

  RunHeader header;
  header.modulePath = library->path();
  header.moduleName = library->identity().name;
  header.signalText = plan.signalText;
  header.sampleRate = plan.sampleRate;
  header.blockSize = plan.blockSize;
  header.samples = plan.samples;
  header.layout = patch->pins();
  header.signal = &signal;
  header.inputRow = input->row;
  header.levelRow = levelRowOf(header.layout);
  for (const PinInfo* pin : resolved.watched) {
    header.watched.push_back(WatchedPin{pin->row, pin->dspIndex, pin->guiSide(), pin->dataType, pin->name});
  }
  for (const PropertySetting& change : resolved.changes) {
    header.changes.push_back(PropertyChange{change.clock, change.row, change.value});
  }

  std::optional<TextReport> text;
  std::optional<CsvReport> csv;
  std::optional<JsonReport> json;
  std::optional<SvgPlot> plot;
  std::vector<RunSink*> sinks;
  if (account != nullptr) sinks.push_back(&text.emplace(*account));
  if (csvFile) sinks.push_back(&csv.emplace(csvFile->stream()));
  if (jsonFile) sinks.push_back(&json.emplace(jsonFile->stream()));
  if (plotFile) sinks.push_back(&plot.emplace(plotFile->stream()));
  RunFollower follower(header, sinks);

  // A trace on standard output shows each block's calls next to the timeline lines they made.
  const bool traceOnStdout = trace && !traceFile;
  const std::int64_t blocksPerPiece =
      traceOnStdout ? 1 : std::max<std::int64_t>(1, PieceSamples / std::max<std::int32_t>(plan.blockSize, 1));
  const std::int64_t piece = blocksPerPiece * plan.blockSize;

  RunInterrupt interrupt;
  std::string failure;
  auto runFor = [&](std::int64_t samples) {
    try {
      patch->run(samples);
    } catch (const HostError& e) {
      failure = e.what();
    }
  };

  // The header shows the properties as the module holds them once its first block has run: the
  // state events that start it have been delivered, and a module may have clamped a value in place.
  runFor(std::min<std::int64_t>(plan.blockSize, plan.samples));
  for (const auto& [row, value] : patch->log().startProperties) {
    PropertyStart start{row, value, false, value};
    const PinInfo* pin = patch->pins().row(row);
    const bool changedInFirstBlock = std::any_of(resolved.changes.begin(), resolved.changes.end(), [&](const auto& c) {
      return c.row == row && c.clock < plan.blockSize;
    });
    if (pin != nullptr && pin->variable != nullptr && hasValueWidth(pin->dataType) && !changedInFirstBlock) {
      start.held = readBound(pin->variable, pin->dataType);
      start.heldDiffers = start.held.bits != value.bits;
    }
    header.properties.push_back(start);
  }
  follower.begin();
  if (traceOnStdout) {
    shown << firstBlockTrace.str();
    traceOut.rdbuf(shown.rdbuf());
  }
  follower.follow(*patch);
  checkOutputs();
  while (failure.empty() && patch->clock() < plan.samples && !interrupt.requested()) {
    runFor(std::min(piece, plan.samples - patch->clock()));
    follower.follow(*patch);
    checkOutputs();
    progress.update(patch->clock());
  }
  progress.finish();
  const bool interrupted = failure.empty() && patch->clock() < plan.samples;
  follower.follow(*patch, true);
  const RunSummary summary = follower.summary(*patch, interrupted);
  const std::int64_t ran = patch->clock();
  // Closing the instances belongs to the run: a trace shows it before the summary.
  patch.reset();
  follower.end(summary);

  // Each file is named as written only once it is closed without an error.
  for (std::optional<OutputFile>* file : {&traceFile, &csvFile, &jsonFile, &plotFile}) {
    if (*file) (*file)->close();
  }
  if (account != nullptr) {
    if (csvFile) *account << "\nCSV         " << csvFile->path() << " (" << csv->rows() << " reports)\n";
    if (jsonFile) *account << (csvFile ? "" : "\n") << "JSON        " << jsonFile->path() << "\n";
    if (plotFile) *account << (csvFile || jsonFile ? "" : "\n") << "Plot        " << plotFile->path() << "\n";
  }
  OutputFile::checkStandardOutput();
  if (!failure.empty()) throw HostError("the run stopped at sample clock " + std::to_string(ran) + ": " + failure);
  if (interrupted) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(ran) / plan.sampleRate);
    err << "vxhost run: stopped by Ctrl-C at " << seconds << " s (sample clock " << ran << " of " << plan.samples
        << "); the outputs hold the run up to there\n";
    return ExitInterrupted;
  }
  return ExitSuccess;
}

}  // namespace vxhost::cli
