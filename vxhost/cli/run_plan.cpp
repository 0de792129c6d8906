/*
 * Checks the command line and makes it into a plan before the module is loaded, then fits that
 * plan to the module's pins. makeRunPlan() reads the inputs, settles the sample rate from --rate,
 * a recording or the default, builds the signals at that rate and derives the run's length from
 * them. That order matters, because times such as those of --change become sample clocks only once
 * the rate is known. Outputs are then checked against the inputs, the module and each other.
 * resolveAgainst() takes the pin layout and turns the names kept in the plan into rows and pins.
 */
#include "vxhost/cli/run_plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

// The rate of a run for which neither --rate nor a recording gives one.
constexpr double DefaultRate = 44100.0;
// The least length of a run with an endless input and no --duration.
constexpr double DefaultSeconds = 4.0;

double parseRate(const std::string& given) {
  std::string text(trimmed(given));
  const std::string what = "--rate " + given;
  // "44100Hz" as --input writes frequencies.
  if (endsWithIgnoringCase(text, "hz")) {
    // "48000 Hz" leaves "48000 " here, and the blank must go as well, because the number has to
    // reach the end of the text. "Hz" alone leaves nothing and is refused below.
    text = std::string(trimmed(std::string_view(text).substr(0, text.size() - 2)));
  }
  if (text.empty())
    throw UsageError("--rate: no rate given; write the sample rate in Hz, for example 48000");
  char* end = nullptr;
  errno = 0;
  const double rate = std::strtod(text.c_str(), &end);
  // Refuses text with anything after the number, such as "48k", and the "nan" that strtod accepts.
  // An infinite result, from "inf" or "1e999", passes here and is refused as too high.
  if (end != text.c_str() + text.size() || std::isnan(rate)) {
    throw UsageError(what + ": not a number; write the sample rate in Hz, for example 48000");
  }
  if (rate > MaxSampleRate) {
    throw UsageError(
        what +
        ": too high; the sample rate may be at most 16777216 Hz (2^24, the highest a 32-bit "
        "float holds to the hertz)");
  }
  // Zero and negative rates end here too.
  if (!(rate >= MinSampleRate))
    throw UsageError(what + ": too low; the sample rate must be at least 1 Hz");
  return rate;
}

// "DSPROW:GUIROW", two pin-table rows.
std::pair<std::int32_t, std::int32_t> parseLink(const std::string& text) {
  const std::size_t colon = text.find(':');
  auto row = [&](const std::string& part) -> std::optional<std::int32_t> {
    const std::string digits(trimmed(part));
    // Digits alone are taken, so "-1" and "+2" are refused, and at most six of them, so that the
    // largest row, 999999, fits the 32-bit result.
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    return static_cast<std::int32_t>(std::strtol(digits.c_str(), nullptr, 10));
  };
  // Without a colon both parts are empty and the error below is thrown. "2:3:4" fails as well,
  // since its second part, "3:4", is not all digits.
  const auto from = colon == std::string::npos ? std::nullopt : row(text.substr(0, colon));
  const auto to = colon == std::string::npos ? std::nullopt : row(text.substr(colon + 1));
  if (!from || !to)
    throw UsageError("--link " + text +
                     ": expected DSPROW:GUIROW, two pin-table rows, for example 2:3");
  return {*from, *to};
}

// An option that was not given yields no target, while one given with an empty name is an error.
std::optional<OutputTarget> outputTarget(const char* option,
                                         const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  if (path->empty())
    throw UsageError(std::string(option) +
                     ": no file named; give a file name, or - for standard output");
  return OutputTarget{option, *path};
}

// Makes sure that no two outputs go to one place and that none falls on an input or the module.
// Needs modulePath, wavPaths and player set in the plan. Its one change to the plan is to turn the
// account off when an output takes standard output.
void checkOutputs(RunPlan& plan) {
  if (plan.plot && !plan.plot->toStdout() && !endsWithIgnoringCase(plan.plot->path, ".svg")) {
    throw UsageError("--plot " + plan.plot->path +
                     ": the plot is an SVG picture; name the file FILE.svg");
  }
  // Unlike the plot, the audio may not go to standard output either.
  if (plan.audioOut &&
      (plan.audioOut->toStdout() || !endsWithIgnoringCase(plan.audioOut->path, ".wav"))) {
    throw UsageError("--audio-out " + plan.audioOut->path +
                     ": the audio outputs go to a WAV file; name the file FILE.wav");
  }
  const std::vector<const std::optional<OutputTarget>*> targets{&plan.traceFile, &plan.csv,
                                                                &plan.json, &plan.plot,
                                                                &plan.audioOut};
  // Names what holds standard output. A trace without a file holds it from the start but shares it
  // with the account. With "--csv - --json -" the CSV takes it and turns the account off, and the
  // JSON is then refused.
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
  // From here on this is just wording for the error about a file that is standard output.
  if (onStdout.empty()) onStdout = "the readable account";

  // Files are told apart by what they are, not by how they are named: a hard or symbolic link to
  // an input, or two links to one file not made yet, are one file.
  std::vector<std::pair<FileIdentity, std::string>> used;  // the file, what uses it
  // Standard input has no file name to identify, so it is passed over.
  for (const std::string& input : plan.wavPaths) {
    if (input != StandardInputPath) used.emplace_back(identifyFile(input), "the input (--wav)");
  }
  used.emplace_back(identifyFile(plan.modulePath), "the module");
  // The process that plays a run for the tool has no standard output of its own; the tool that
  // writes the outputs has checked against its own.
  const std::optional<FileIdentity> standardOutput =
      plan.player ? std::nullopt : identifyStandardOutput();
  // Catches a redirection such as "> take.wav" while take.wav is also the input.
  if (standardOutput) {
    for (const auto& [file, what] : used) {
      if (file.sameFileAs(*standardOutput)) {
        throw UsageError("standard output is " + what +
                         "'s file; send it elsewhere, or the run would write over it");
      }
    }
  }
  for (const std::optional<OutputTarget>* target : targets) {
    if (!*target || (*target)->toStdout()) continue;
    // Each accepted output joins the used files at the end of the loop, so the next is compared
    // with it: "--csv out --json out" fails at --json and names --csv.
    const FileIdentity file = identifyFile((*target)->path);
    const std::string given = (*target)->option + " " + (*target)->path;
    for (const auto& [other, what] : used) {
      if (other.sameFileAs(file)) {
        throw UsageError(given + ": " + what +
                         " already uses that file; give each output a file of its own");
      }
    }
    // The case of standard output redirected to the very file that an option names.
    if (standardOutput && standardOutput->sameFileAs(file)) {
      throw UsageError(given + ": that is standard output, where " + onStdout +
                       " already goes; give each output a file of its own");
    }
    used.emplace_back(file, (*target)->option);
  }
}

// One input's signal read from the command line: a signal text or a WAV file's channel.
struct ReadInput {
  std::vector<Segment> segments;
  // Empty for a signal text; this is how the code below tells the two kinds of input apart.
  std::optional<WavRecording> recording;
  // Counted from 1, as the user gives it.
  std::int32_t channel = 1;
};

ReadInput readWav(const RunArguments& arguments, const std::string& path, std::int32_t channel,
                  const std::string& option, std::optional<double> givenRate,
                  const std::optional<std::string>& rateText) {
  if (!wavInputAvailable()) throw UsageError(option + ": WAV input is not available in this build");
  // Standard input can be read once: the process that plays the run reads the copy the tool
  // made of it, of the channel read (one channel) or of all of it.
  const bool copied = !arguments.playerInput.empty() && path == StandardInputPath;
  std::optional<WavReader> reader;
  try {
    // A copy is opened at its first channel to learn how many it has. With channel 2 wanted, a
    // one-channel copy already holds just that channel, while a copy with more is opened again at
    // index 1. A file that is no copy is opened at the wanted channel at once.
    reader.emplace(copied ? arguments.playerInput : path, copied ? 0 : channel - 1);
    if (copied && reader->channels() > 1) reader.emplace(arguments.playerInput, channel - 1);
  } catch (const std::runtime_error& e) {
    throw HostError(e.what());
  }
  // Written as a negation so that a rate that is not a number is refused too.
  if (!(reader->sampleRate() <= MaxSampleRate)) {
    throw HostError(path + ": is recorded at " +
                    formatFloat(static_cast<float>(reader->sampleRate())) +
                    " Hz, above the highest sample rate of 16777216 Hz");
  }
  // Nothing is resampled: the rates must be equal, and the message depends on whether the user
  // gave --rate.
  if (givenRate && *givenRate != reader->sampleRate()) {
    throw UsageError((rateText ? "--rate " + *rateText : option) + ": " + path +
                     " is recorded at " + formatFloat(static_cast<float>(reader->sampleRate())) +
                     (rateText ? " Hz; leave out --rate to run at that rate"
                               : " Hz, another rate than the run's"));
  }
  // A run given a length reads no further into the file than it needs to tell where the
  // input's state changes within it.
  std::int64_t needed = Duration::MaxSamples;
  if (arguments.duration) {
    const std::int64_t samples =
        parseClock(*arguments.duration, reader->sampleRate(), "--duration");
    // A length of zero leaves the whole file to be read and is refused later by makeRunPlan(). The
    // upper bound keeps the sum below the longest run.
    if (samples > 0 && samples < Duration::MaxSamples - Signal::MinConstantRun) {
      needed = samples + Signal::MinConstantRun;
    }
  }
  ReadInput read;
  read.channel = channel;
  try {
    read.recording = reader->read(needed);
  } catch (const std::runtime_error& e) {
    throw HostError(e.what());
  }
  WavRecording& recording = *read.recording;
  if (recording.frames == 0) throw HostError(path + ": holds no samples");
  // Makes the copy look like the standard input it came from: the description names the path the
  // user gave, and the channel count is the original's, as the copy may hold just one. This has to
  // come before the segment is copied into the result below.
  if (copied) {
    recording.segment.source = path;
    recording.declaredFrames = 0;  // standard input is never taken for cut short
    recording.channels = arguments.playerInputChannels;
  }
  read.segments.push_back(recording.segment);
  return read;
}

ReadInput readSignal(const std::string& text, const std::string& option) {
  ReadInput read;
  try {
    read.segments = parseSignalSpec(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(option + ": " + e.what());
  }
  return read;
}

// "PIN=REST" split at its first '='.
std::pair<std::string, std::string> splitPin(const std::string& text, const std::string& option,
                                             const char* form) {
  // The first '=' splits, so the signal or file name may hold others. The pin's name is returned
  // as written, blanks included; just a blank one is refused.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || trimmed(text.substr(0, equals)).empty()) {
    throw UsageError(option + ": expected " + form);
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

// "FILE:CHANNEL", the channel counted from 1; a FILE alone is channel 1. A colon followed by
// anything but digits belongs to the file's name ("C:\\x.wav").
std::pair<std::string, std::int32_t> splitChannel(const std::string& text,
                                                  const std::string& option) {
  // The last colon decides: "take.wav:2" is channel 2 of take.wav, while "take.wav:" is a file
  // name as it stands.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return {text, 1};
  const std::string digits = text.substr(colon + 1);
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return {text, 1};
  }
  // More than five digits become 0 and are refused below, so the number converted stays small.
  // 65536 is the last channel taken.
  const long channel = digits.size() <= 5 ? std::strtol(digits.c_str(), nullptr, 10) : 0;
  if (channel < 1 || channel > (1 << 16))
    throw UsageError(option + ": the channel is counted from 1 to 65536");
  return {text.substr(0, colon), static_cast<std::int32_t>(channel)};
}

// The text an input is described by: the signal, and for a recording its channel and length.
std::string describeInput(const Signal& signal, const ReadInput& read, const std::string& path,
                          std::int64_t samples, RunPlan& plan) {
  std::string text = signal.describe();
  if (!read.recording) return text;
  const WavRecording& recording = *read.recording;
  text += " (" + std::to_string(recording.frames) + " samples of channel " +
          std::to_string(read.channel) + " of " + std::to_string(recording.channels);
  // A count above 0 marks a recording shorter than its header says.
  if (recording.declaredFrames > 0) {
    text += "; cut short: its header promises " + std::to_string(recording.declaredFrames);
    plan.warnings.push_back(path + ": cut short: it holds " + std::to_string(recording.frames) +
                            " of the " + std::to_string(recording.declaredFrames) +
                            " samples its header promises; the run plays those");
  }
  text += ")";
  // Past its end a recording holds its last sample, as a host's input holds its last value.
  if (samples > recording.frames) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f",
                  static_cast<double>(recording.frames) / plan.sampleRate);
    text += ", its last sample held from " + std::string(seconds) + " s on";
  }
  return text;
}

}  // namespace

RunPlan makeRunPlan(const RunArguments& arguments) {
  RunPlan plan;
  plan.blockSize = arguments.blockSize;
  plan.trace = arguments.trace;
  plan.watch = arguments.watch;
  plan.moduleNumber = arguments.moduleNumber;
  plan.dspPins = arguments.dspPins;

  if (arguments.channel && !arguments.wav) {
    throw UsageError("--channel: only a WAV file has channels; give it with --wav FILE");
  }
  if (arguments.wav && arguments.wav->empty()) throw UsageError("--wav: no file named");
  if (arguments.wav && arguments.input) {
    throw UsageError("--wav " + *arguments.wav +
                     ": excludes a plain --input, as both would feed the first audio "
                     "input; feed pins by name with -i PIN=SIGNAL and --wav PIN=FILE");
  }
  const bool rateGiven = arguments.rate.has_value();
  const std::optional<double> givenRate =
      rateGiven ? std::optional<double>(parseRate(*arguments.rate)) : std::nullopt;

  // Every input as read, the plain one first; the first recording's rate is the run's unless
  // --rate gives one, and every other recording must have it.
  struct Given {
    // The option is kept for messages. An empty pin marks the plain input or the demo, an empty
    // path an input that is no recording.
    std::string option, pin, path;
    ReadInput read;
  };
  std::vector<Given> given;
  std::optional<double> rate = givenRate;
  // Takes effect once at most: as soon as a rate is known, from --rate or an earlier recording,
  // later recordings leave it alone.
  auto takeRate = [&](const ReadInput& read) {
    if (read.recording && !rate) rate = read.recording->sampleRate;
  };
  auto wavPath = [&](const std::string& path) {
    if (path == StandardInputPath && !plan.wavPath.empty() && plan.wavPath == StandardInputPath) {
      throw UsageError("--wav -: standard input can feed one input only");
    }
    // Holds the first path given, or standard input wherever it comes in the list. The test above
    // relies on this to find a second use of it.
    if (plan.wavPath.empty() || path == StandardInputPath) plan.wavPath = path;
    plan.wavPaths.push_back(path);
  };
  // The plain input is put in before those for named pins, so an empty pin at the front of the
  // list means that there is one.
  if (arguments.wav) {
    wavPath(*arguments.wav);
    given.push_back({"--wav " + *arguments.wav, "", *arguments.wav,
                     readWav(arguments, *arguments.wav, arguments.channel.value_or(1), "--wav",
                             givenRate, arguments.rate)});
  } else if (arguments.input) {
    given.push_back({"--input", "", "", readSignal(*arguments.input, "--input")});
  }
  for (const std::string& text : arguments.pinInputs) {
    const std::string option = "-i " + text;
    auto [pin, signal] = splitPin(text, option, "PIN=SIGNAL, for example -i Right=sine(1, 2)");
    given.push_back({option, pin, "", readSignal(signal, option)});
  }
  for (const std::string& text : arguments.pinWavs) {
    const std::string option = "--wav " + text;
    // The pin is split off first and the channel then taken from the rest: "Right=take.wav:2"
    // gives Right, take.wav and 2.
    auto [pin, file] =
        splitPin(text, option, "PIN=FILE[:CHANNEL], for example --wav Right=take.wav:2");
    auto [path, channel] = splitChannel(file, option);
    if (path.empty()) throw UsageError(option + ": no file named");
    wavPath(path);
    given.push_back({option, pin, path,
                     readWav(arguments, path, channel, option, rate,
                             givenRate ? arguments.rate : std::nullopt)});
  }
  for (const Given& input : given) takeRate(input.read);
  // The rate is final from here on. The signals, the length and the clocks of the changes are all
  // computed from it.
  plan.sampleRate = rate.value_or(DefaultRate);
  for (Given& input : given) {
    if (input.read.recording && input.read.recording->sampleRate != plan.sampleRate) {
      throw UsageError(input.option + ": " + input.path + " is recorded at " +
                       formatFloat(static_cast<float>(input.read.recording->sampleRate)) +
                       " Hz, the run plays at " + formatFloat(static_cast<float>(plan.sampleRate)) +
                       " Hz");
    }
    // The recording with a copy sets the channel count even if another came first, since the count
    // is passed to the player along with the copy. Otherwise the first recording's count is kept.
    if (input.read.recording && !input.read.recording->copyPath.empty()) {
      plan.inputCopy = input.read.recording->copyPath;
      plan.inputChannels = input.read.recording->channels;
    } else if (input.read.recording && plan.inputChannels == 0) {
      plan.inputChannels = input.read.recording->channels;
    }
  }
  // Inputs for named pins alone do not feed the first audio input: resolveAgainst() then takes the
  // signal's row from the first of them. With no input at all, the demo signal is used as a plain
  // input would be.
  if (given.empty() || !given.front().pin.empty()) {
    plan.signalFeedsFirst = given.empty();
    if (given.empty())
      given.insert(given.begin(), Given{"demo", "", "", ReadInput{demoSignal(), std::nullopt, 1}});
  }

  std::vector<Signal> signals;
  for (Given& input : given) {
    try {
      // The segments are moved out of the input here; the code below may use only its recording,
      // channel and names.
      signals.emplace_back(std::move(input.read.segments), plan.sampleRate);
    } catch (const std::invalid_argument& e) {
      throw UsageError(input.option + ": " + e.what());
    }
  }

  // A timed input runs for its length; one whose last stretch lasts for ever runs for 4 s, or
  // one second past its timed part when that is longer.
  if (arguments.duration) {
    plan.samples = parseClock(*arguments.duration, plan.sampleRate, "--duration");
    if (plan.samples <= 0) {
      throw UsageError("--duration " + *arguments.duration +
                       ": the run must last at least one sample");
    }
  } else {
    // The longest input decides.
    const auto second = static_cast<std::int64_t>(plan.sampleRate);
    // At 44100 Hz an endless input with a timed part of 1 s runs max(176400, 88200) = 176400
    // samples, and one with 5 s runs 220500 + 44100 = 264600. Capping the length before the second
    // is added keeps the sum within the longest run.
    plan.samples = 0;
    for (const Signal& signal : signals) {
      plan.samples =
          std::max(plan.samples,
                   signal.endless()
                       ? std::max(static_cast<std::int64_t>(DefaultSeconds * plan.sampleRate),
                                  std::min(signal.length(), Duration::MaxSamples - second) + second)
                       : signal.length());
    }
    if (plan.samples <= 0) {
      throw UsageError(
          given.front().option == "--input" || given.size() == 1
              ? std::string("--input: the input lasts no sample; give it a length, or the run one "
                            "with --duration")
              : "the inputs last no sample; give one a length, or the run one with --duration");
    }
  }

  // The first input also becomes the plan's main signal, whether it is the plain one, the demo or
  // the first for a named pin. An input with a pin is listed as a feed too, and its text is moved
  // there last, after it was copied.
  for (std::size_t i = 0; i < given.size(); ++i) {
    std::string text = describeInput(signals[i], given[i].read, given[i].path, plan.samples, plan);
    if (i == 0) {
      plan.signal.emplace(signals[i]);
      plan.signalText = given[i].option == "demo" ? "demo: " + text : text;
    }
    if (!given[i].pin.empty())
      plan.feeds.push_back(PinFeed{given[i].option, given[i].pin, signals[i], std::move(text)});
  }

  for (const std::string& text : arguments.settings) plan.settings.push_back(splitSetting(text));
  for (const std::string& text : arguments.changes) {
    PropertyText change = splitChange(text, plan.sampleRate);
    // Clocks count from 0, so a run of 176400 samples ends with clock 176399 and a change at 4 s
    // and 44100 Hz comes too late.
    if (change.clock >= plan.samples) {
      throw UsageError(
          change.option + ": comes at or after the end of the run (" +
          formatFloat(static_cast<float>(static_cast<double>(plan.samples) / plan.sampleRate)) +
          " s)");
    }
    plan.changes.push_back(std::move(change));
  }
  // Just blank names can be refused here; whether a pin exists is known once the module's layout
  // is.
  for (const std::string& name : arguments.watch) {
    if (trimmed(name).empty()) throw UsageError("--watch: no pin named");
  }

  plan.csv = outputTarget("--csv", arguments.csvFile);
  plan.plot = outputTarget("--plot", arguments.plotFile);
  plan.json = outputTarget("--json", arguments.jsonFile);
  plan.traceFile = outputTarget("--trace-file", arguments.traceFile);
  plan.audioOut = outputTarget("--audio-out", arguments.audioOut);
  if (arguments.link) plan.link = parseLink(*arguments.link);
  // Both this path and the player flag below must be set before checkOutputs(), which reads them.
  plan.modulePath = resolveModulePath(arguments.module);
  plan.player = !arguments.playerRecord.empty();
  checkOutputs(plan);
  // Comes after the check, so that --quiet does not change which outputs may share a file.
  if (arguments.quiet) plan.accountToStdout = false;
  return plan;
}

// The result's watched list points into the layout, which must therefore outlive it. Throws
// UsageError for a name that fits no pin and for an input fed twice.
ResolvedPlan resolveAgainst(const RunPlan& plan, const PinLayout& layout) {
  ResolvedPlan resolved;
  for (const PropertyText& text : plan.settings)
    resolved.settings.push_back(resolveProperty(layout, text));
  for (const PropertyText& text : plan.changes)
    resolved.changes.push_back(resolveProperty(layout, text));
  // The first audio input in the layout's order gets the signal. This is done before the feeds, so
  // that a feed naming the same pin is found to be taken.
  for (const PinInfo& pin : layout.pins()) {
    if (pin.isStreamInput() && plan.signalFeedsFirst) {
      resolved.signalRow = pin.row;
      break;
    }
  }
  for (const PinFeed& feed : plan.feeds) {
    const PinInfo* pin = nullptr;
    try {
      pin = &findStreamInput(layout, feed.pin);
    } catch (const UsageError& e) {
      throw UsageError(feed.option + ": " + e.what());
    }
    const bool taken = pin->row == resolved.signalRow ||
                       std::find(resolved.feedRows.begin(), resolved.feedRows.end(), pin->row) !=
                           resolved.feedRows.end();
    if (taken) throw UsageError(feed.option + ": \"" + pin->name + "\" is fed already");
    // One row per feed in the same order, so feedRows[i] belongs to plan.feeds[i].
    resolved.feedRows.push_back(pin->row);
  }
  if (!plan.signalFeedsFirst && !resolved.feedRows.empty())
    resolved.signalRow = resolved.feedRows.front();
  // Stable, so that changes at the same clock keep the order in which they were given.
  std::stable_sort(resolved.changes.begin(), resolved.changes.end(),
                   [](const PropertySetting& a, const PropertySetting& b) {
                     return a.clock < b.clock;
                   });
  for (const std::string& name : plan.watch) {
    const PinInfo* pin = nullptr;
    try {
      pin = &findOutput(layout, name);
    } catch (const UsageError& e) {
      throw UsageError("--watch " + name + ": " + e.what());
    }
    // Two names or short forms may lead to one pin, which is then watched once. Comparing
    // addresses is enough, as both point into the same layout.
    if (std::find(resolved.watched.begin(), resolved.watched.end(), pin) ==
        resolved.watched.end()) {
      resolved.watched.push_back(pin);
    }
  }
  if (plan.watch.empty()) {
    // By default every output the GUI side shows.
    for (const PinInfo& pin : layout.pins()) {
      if (pin.direction == vorlanx::PinDirection::Out && pin.guiSide())
        resolved.watched.push_back(&pin);
    }
  }
  return resolved;
}

}  // namespace vxhost::cli
