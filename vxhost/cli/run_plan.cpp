#include "vxhost/cli/run_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "vxhost/cli/file_identity.h"
#include "vxhost/cli/module_search.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/lib/text.h"
#include "vxhost/signal/demo_signal.h"
#include "vxhost/signal/signal_spec.h"

namespace vxhost::cli {

namespace {

constexpr double DefaultRate = 44100.0;
constexpr double DefaultSeconds = 4.0;

double parseRate(const std::string& given) {
  std::string text(trimmed(given));
  const std::string what = "--rate " + given;
  // "44100Hz" as --input writes frequencies.
  if (endsWithIgnoringCase(text, "hz")) {
    text = std::string(trimmed(std::string_view(text).substr(0, text.size() - 2)));
  }
  if (text.empty()) throw UsageError("--rate: no rate given; write the sample rate in Hz, for example 48000");
  char* end = nullptr;
  errno = 0;
  const double rate = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || std::isnan(rate)) {
    throw UsageError(what + ": not a number; write the sample rate in Hz, for example 48000");
  }
  if (rate > MaxSampleRate) {
    throw UsageError(what + ": too high; the sample rate may be at most 16777216 Hz (2^24, the highest a 32-bit "
                            "float holds to the hertz)");
  }
  if (!(rate >= MinSampleRate)) throw UsageError(what + ": too low; the sample rate must be at least 1 Hz");
  return rate;
}

bool endsWithSvg(const std::string& path) { return endsWithIgnoringCase(path, ".svg"); }

std::optional<OutputTarget> outputTarget(const char* option, const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  if (path->empty()) throw UsageError(std::string(option) + ": no file named; give a file name, or - for standard output");
  return OutputTarget{option, *path};
}

void checkOutputs(RunPlan& plan) {
  if (plan.plot && !plan.plot->toStdout() && !endsWithSvg(plan.plot->path)) {
    throw UsageError("--plot " + plan.plot->path + ": the plot is an SVG picture; name the file FILE.svg");
  }
  const std::vector<const std::optional<OutputTarget>*> targets{&plan.traceFile, &plan.csv, &plan.json, &plan.plot};
  std::string onStdout = plan.trace && !plan.traceFile ? "--trace" : "";
  for (const std::optional<OutputTarget>* target : targets) {
    if (!*target || !(*target)->toStdout()) continue;
    if (!onStdout.empty()) {
      throw UsageError((*target)->option + " -: " + onStdout +
                       " already writes to standard output; give each output a file of its own");
    }
    onStdout = (*target)->option;
    plan.accountToStdout = false;
  }
  if (onStdout.empty()) onStdout = "the readable account";

  // Files are told apart by what they are, not by how they are named: a hard or symbolic link to
  // an input, or two links to one file not made yet, are one file.
  std::vector<std::pair<FileIdentity, std::string>> used;  // the file, what uses it
  if (!plan.wavPath.empty() && plan.wavPath != StandardInputPath) {
    used.emplace_back(identifyFile(plan.wavPath), "the input (--wav)");
  }
  used.emplace_back(identifyFile(plan.modulePath), "the module");
  // The process that plays a run for the tool has no standard output of its own; the tool that
  // writes the outputs has checked against its own.
  const std::optional<FileIdentity> standardOutput =
      plan.player ? std::nullopt : identifyStandardOutput();
  if (standardOutput) {
    for (const auto& [file, what] : used) {
      if (file.sameFileAs(*standardOutput)) {
        throw UsageError("standard output is " + what + "'s file; send it elsewhere, or the run would write over it");
      }
    }
  }
  for (const std::optional<OutputTarget>* target : targets) {
    if (!*target || (*target)->toStdout()) continue;
    const FileIdentity file = identifyFile((*target)->path);
    const std::string given = (*target)->option + " " + (*target)->path;
    for (const auto& [other, what] : used) {
      if (other.sameFileAs(file)) {
        throw UsageError(given + ": " + what + " already uses that file; give each output a file of its own");
      }
    }
    if (standardOutput && standardOutput->sameFileAs(file)) {
      throw UsageError(given + ": that is standard output, where " + onStdout +
                       " already goes; give each output a file of its own");
    }
    used.emplace_back(file, (*target)->option);
  }
}

}  // namespace

RunPlan makeRunPlan(const RunArguments& arguments) {
  RunPlan plan;
  plan.blockSize = arguments.blockSize;
  plan.trace = arguments.trace;
  plan.watch = arguments.watch;

  if (arguments.channel && !arguments.wav) {
    throw UsageError("--channel: only a WAV file has channels; give it with --wav FILE");
  }
  if (arguments.wav && arguments.wav->empty()) throw UsageError("--wav: no file named");
  const bool rateGiven = arguments.rate.has_value();
  const double givenRate = rateGiven ? parseRate(*arguments.rate) : 0.0;

  std::vector<Segment> segments;
  std::optional<WavRecording> recording;
  if (arguments.wav) {
    if (!wavInputAvailable()) throw UsageError("--wav: WAV input is not available in this build");
    // Standard input can be read once: the process that plays the run reads the copy the tool
    // made of it, of the channel read (one channel) or of all of it.
    const bool copied = !arguments.playerInput.empty() && *arguments.wav == StandardInputPath;
    const std::int32_t channel = copied ? 1 : arguments.channel.value_or(1);
    std::optional<WavReader> reader;
    try {
      reader.emplace(copied ? arguments.playerInput : *arguments.wav, channel - 1);
      if (copied && reader->channels() > 1) {
        reader.emplace(arguments.playerInput, arguments.channel.value_or(1) - 1);
      }
    } catch (const std::runtime_error& e) {
      throw HostError(e.what());
    }
    if (!(reader->sampleRate() <= MaxSampleRate)) {
      throw HostError(*arguments.wav + ": is recorded at " + formatFloat(static_cast<float>(reader->sampleRate())) +
                      " Hz, above the highest sample rate of 16777216 Hz");
    }
    if (rateGiven && givenRate != reader->sampleRate()) {
      throw UsageError("--rate " + *arguments.rate + ": " + *arguments.wav + " is recorded at " +
                       formatFloat(static_cast<float>(reader->sampleRate())) +
                       " Hz; leave out --rate to run at that rate");
    }
    // A run given a length reads no further into the file than it needs to tell where the
    // input's state changes within it.
    std::int64_t needed = Duration::MaxSamples;
    if (arguments.duration) {
      const std::int64_t samples = parseClock(*arguments.duration, reader->sampleRate(), "--duration");
      if (samples > 0 && samples < Duration::MaxSamples - Signal::MinConstantRun) {
        needed = samples + Signal::MinConstantRun;
      }
    }
    try {
      recording = reader->read(needed);
    } catch (const std::runtime_error& e) {
      throw HostError(e.what());
    }
    if (recording->frames == 0) throw HostError(*arguments.wav + ": holds no samples");
    if (copied) {
      recording->segment.source = *arguments.wav;
      recording->declaredFrames = 0;  // standard input is never taken for cut short
    }
    plan.wavPath = *arguments.wav;
    plan.inputCopy = recording->copyPath;
    if (copied) recording->channels = arguments.playerInputChannels;
    plan.inputChannels = recording->channels;
    segments.push_back(recording->segment);
  } else if (arguments.input) {
    try {
      segments = parseSignalSpec(*arguments.input);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--input: ") + e.what());
    }
  } else {
    segments = demoSignal();
  }

  plan.sampleRate = rateGiven ? givenRate : recording ? recording->sampleRate : DefaultRate;
  try {
    plan.signal.emplace(std::move(segments), plan.sampleRate);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--input: ") + e.what());
  }
  plan.signalText = arguments.input || recording ? plan.signal->describe() : "demo: " + plan.signal->describe();
  if (recording) {
    plan.signalText += " (" + std::to_string(recording->frames) + " samples of channel " +
                       std::to_string(arguments.channel.value_or(1)) + " of " + std::to_string(plan.inputChannels);
    if (recording->declaredFrames > 0) {
      plan.signalText += "; cut short: its header promises " + std::to_string(recording->declaredFrames);
      plan.warnings.push_back(*arguments.wav + ": cut short: it holds " + std::to_string(recording->frames) +
                              " of the " + std::to_string(recording->declaredFrames) +
                              " samples its header promises; the run plays those");
    }
    plan.signalText += ")";
  }

  // A timed input runs for its length; one whose last stretch lasts for ever runs for 4 s, or
  // one second past its timed part when that is longer.
  if (arguments.duration) {
    plan.samples = parseClock(*arguments.duration, plan.sampleRate, "--duration");
    if (plan.samples <= 0) {
      throw UsageError("--duration " + *arguments.duration + ": the run must last at least one sample");
    }
  } else {
    const auto second = static_cast<std::int64_t>(plan.sampleRate);
    const Signal& signal = *plan.signal;
    plan.samples = signal.endless() ? std::max(static_cast<std::int64_t>(DefaultSeconds * plan.sampleRate),
                                               std::min(signal.length(), Duration::MaxSamples - second) + second)
                                    : signal.length();
    if (plan.samples <= 0) {
      throw UsageError("--input: the input lasts no sample; give it a length, or the run one with --duration");
    }
  }

  // Past its end a recording holds its last sample, as a host's input holds its last value.
  if (recording && plan.samples > recording->frames) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(recording->frames) / plan.sampleRate);
    plan.signalText += ", its last sample held from " + std::string(seconds) + " s on";
  }

  for (const std::string& text : arguments.settings) plan.settings.push_back(splitSetting(text));
  for (const std::string& text : arguments.changes) {
    PropertyText change = splitChange(text, plan.sampleRate);
    if (change.clock >= plan.samples) {
      throw UsageError(change.option + ": comes at or after the end of the run (" +
                       formatFloat(static_cast<float>(static_cast<double>(plan.samples) / plan.sampleRate)) + " s)");
    }
    plan.changes.push_back(std::move(change));
  }
  for (const std::string& name : arguments.watch) {
    if (trimmed(name).empty()) throw UsageError("--watch: no pin named");
  }

  plan.csv = outputTarget("--csv", arguments.csvFile);
  plan.plot = outputTarget("--plot", arguments.plotFile);
  plan.json = outputTarget("--json", arguments.jsonFile);
  plan.traceFile = outputTarget("--trace-file", arguments.traceFile);
  plan.modulePath = resolveModulePath(arguments.module);
  plan.player = !arguments.playerRecord.empty();
  checkOutputs(plan);
  if (arguments.quiet) plan.accountToStdout = false;
  return plan;
}

ResolvedPlan resolveAgainst(const RunPlan& plan, const PinLayout& layout) {
  ResolvedPlan resolved;
  for (const PropertyText& text : plan.settings) resolved.settings.push_back(resolveProperty(layout, text));
  for (const PropertyText& text : plan.changes) resolved.changes.push_back(resolveProperty(layout, text));
  std::stable_sort(resolved.changes.begin(), resolved.changes.end(),
                   [](const PropertySetting& a, const PropertySetting& b) { return a.clock < b.clock; });
  for (const std::string& name : plan.watch) {
    const PinInfo* pin = nullptr;
    try {
      pin = &findOutput(layout, name);
    } catch (const UsageError& e) {
      throw UsageError("--watch " + name + ": " + e.what());
    }
    if (std::find(resolved.watched.begin(), resolved.watched.end(), pin) == resolved.watched.end()) {
      resolved.watched.push_back(pin);
    }
  }
  if (plan.watch.empty()) {
    // By default every output the GUI side shows.
    for (const PinInfo& pin : layout.pins()) {
      if (pin.direction == vorlanx::PinDirection::Out && pin.guiSide()) resolved.watched.push_back(&pin);
    }
  }
  return resolved;
}

}  // namespace vxhost::cli
