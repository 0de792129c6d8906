#include "vxhost/cli/run_command.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "vxhost/cli/module_search.h"
#include "vxhost/cli/run_options.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/dynamic_library.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/text_trace.h"
#include "vxhost/output/csv_report.h"
#include "vxhost/output/run_record.h"
#include "vxhost/output/svg_plot.h"
#include "vxhost/output/timeline.h"
#include "vxhost/signal/demo_signal.h"
#include "vxhost/signal/signal_spec.h"
#include "vxhost/wav/wav_input.h"

namespace vxhost::cli {

namespace {

constexpr double DefaultRate = 44100.0;
constexpr double DefaultSeconds = 4.0;

std::unique_ptr<std::ofstream> openOutput(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(DynamicLibrary::nativePath(path), std::ios::binary);
  if (!*file) throw HostError(path + ": cannot be written");
  return file;
}

}  // namespace

int runCommand(const RunArguments& arguments, std::ostream& out) {
  // The command line is checked as far as it can be before the module is loaded.
  std::vector<Segment> segments;
  std::string signalText;
  std::optional<WavRecording> recording;
  if (!arguments.wav.empty()) {
    if (!wavInputAvailable()) throw UsageError("--wav: WAV input is not available in this build");
    try {
      recording = readWav(arguments.wav, arguments.channel - 1);
    } catch (const std::runtime_error& e) {
      throw HostError(e.what());
    }
    segments.push_back(recording->segment);
  } else if (!arguments.input.empty()) {
    try {
      segments = parseSignalSpec(arguments.input);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--input: ") + e.what());
    }
  } else {
    segments = demoSignal();
  }

  double rate = arguments.rate.value_or(recording ? recording->sampleRate : DefaultRate);
  if (recording && arguments.rate && *arguments.rate != recording->sampleRate) {
    throw UsageError("--rate " + formatFloat(static_cast<float>(*arguments.rate)) + ": " + arguments.wav +
                     " is recorded at " + formatFloat(static_cast<float>(recording->sampleRate)) +
                     " Hz; leave out --rate to run at that rate");
  }
  std::optional<Signal> signal;
  try {
    signal.emplace(std::move(segments), rate);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--input: ") + e.what());
  }
  signalText = arguments.input.empty() && !recording ? "demo: " + signal->describe() : signal->describe();
  if (recording) {
    signalText += " (" + std::to_string(recording->frames) + " samples of channel " +
                  std::to_string(arguments.channel) + " of " + std::to_string(recording->channels) + ")";
  }
  // A timed input runs for its length; one whose last stretch lasts for ever runs for 4 s, or
  // one second past its timed part when that is longer.
  const auto second = static_cast<std::int64_t>(rate);
  std::int64_t samples = signal->endless()
                             ? std::max(static_cast<std::int64_t>(DefaultSeconds * rate), signal->length() + second)
                             : signal->length();
  if (!arguments.duration.empty()) samples = parseClock(arguments.duration, rate, "--duration");
  if (samples <= 0) throw UsageError("--duration " + arguments.duration + ": the run must last at least one sample");

  const std::shared_ptr<const ModuleLibrary> library = ModuleLibrary::load(resolveModulePath(arguments.module));

  std::unique_ptr<std::ofstream> traceFile;
  std::unique_ptr<TextTrace> trace;
  if (arguments.trace || !arguments.traceFile.empty()) {
    if (!arguments.traceFile.empty()) traceFile = openOutput(arguments.traceFile);
    trace = std::make_unique<TextTrace>(traceFile ? static_cast<std::ostream&>(*traceFile) : out);
  }
  PatchSettings settings;
  settings.sampleRate = static_cast<float>(rate);
  settings.blockSize = arguments.blockSize;
  settings.observer = trace.get();
  Patch patch(library, settings);
  if (trace) trace->setLayout(&patch.pins());

  for (const std::string& text : arguments.settings) {
    const PropertySetting setting = parseSetting(patch.pins(), text);
    patch.setProperty(setting.row, setting.value);
  }
  for (const std::string& text : arguments.changes) {
    const PropertySetting change = parseChange(patch.pins(), text, rate);
    if (change.clock >= samples) {
      throw UsageError("--change " + text + ": comes at or after the end of the run (" +
                       formatFloat(static_cast<float>(static_cast<double>(samples) / rate)) + " s)");
    }
    patch.setPropertyAt(change.clock, change.row, change.value);
  }
  const PinInfo* input = nullptr;
  for (const PinInfo& pin : patch.pins().pins()) {
    if (pin.isStreamInput()) {
      input = &pin;
      break;
    }
  }
  if (input == nullptr) throw HostError(library->path() + ": the module has no AudioStream input to feed");
  patch.connectInput(input->row, &*signal);

  std::unique_ptr<std::ofstream> csv = arguments.csvFile.empty() ? nullptr : openOutput(arguments.csvFile);
  std::unique_ptr<std::ofstream> plot = arguments.plotFile.empty() ? nullptr : openOutput(arguments.plotFile);

  std::string failure;
  try {
    patch.run(samples);
  } catch (const HostError& e) {
    failure = e.what();
  }
  const std::int64_t ran = patch.clock();
  const RunRecord record = gatherRunRecord(patch, *signal, ran > 0 ? ran : samples, signalText);
  if (trace) out << "\n";
  writeRunHeader(out, record);
  writeTimeline(out, record);
  writeSummary(out, record);
  if (csv) writeCsvReport(*csv, record);
  if (plot) writeSvgPlot(*plot, record);
  if (csv) out << "\nCSV         " << arguments.csvFile << " (" << record.log->reports.size() << " reports)\n";
  if (plot) out << (csv ? "" : "\n") << "Plot        " << arguments.plotFile << "\n";
  out.flush();
  if (!failure.empty()) throw HostError("the run stopped at sample clock " + std::to_string(ran) + ": " + failure);
  return ExitSuccess;
}

}  // namespace vxhost::cli
