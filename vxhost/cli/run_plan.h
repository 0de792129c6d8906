#pragma once
// `vxhost run`'s command line, parsed and checked once into a plan before anything is loaded:
// the input and its length, the rate and block size, the times of the property changes, and the
// files the outputs go to. Every usage error of `run` comes from here. Names of properties and
// pins need the module's pin table; they are checked against it by resolveAgainst, right after
// the table is read and before the module is opened.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/cli/run_options.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/signal/signal.h"
#include "vxhost/wav/wav_input.h"

namespace vxhost::cli {

// The command line as given; an option given as an empty text is an error, not left out.
struct RunArguments {
  std::string module;
  std::optional<std::string> rate;
  std::int32_t blockSize = 512;
  std::optional<std::string> duration;
  // The plain input and WAV file, which feed the module's first AudioStream input.
  std::optional<std::string> input;
  std::optional<std::string> wav;
  std::optional<std::int32_t> channel;
  // Inputs fed by pin: "PIN=SIGNAL" (-i) and "PIN=FILE[:CHANNEL]" (--wav), in the order given.
  std::vector<std::string> pinInputs;
  std::vector<std::string> pinWavs;
  std::optional<std::string> audioOut;  // --audio-out FILE.wav
  std::optional<std::string> link;      // --link DSPROW:GUIROW
  std::optional<std::int32_t> dspPins;  // --dsp-pins N
  std::int32_t moduleNumber = 0;        // --module N
  std::vector<std::string> settings;
  std::vector<std::string> changes;
  std::vector<std::string> watch;
  std::optional<std::string> csvFile;
  std::optional<std::string> plotFile;
  std::optional<std::string> jsonFile;
  bool trace = false;
  std::optional<std::string> traceFile;
  bool quiet = false;  // no account on standard output, only the outputs asked for
  // Set in the process that plays the run for the tool: the file of its module-call record, and
  // for a run of standard input, the copy of the channel the tool read from it.
  std::string playerRecord;
  std::string playerInput;
  std::int32_t playerInputChannels = 1;  // how many channels standard input held
};

// The highest sample rate: 2^24 Hz, the largest up to which a 32-bit float, as the module
// receives the rate, holds every whole rate exactly.
constexpr double MaxSampleRate = 16777216.0;
constexpr double MinSampleRate = 1.0;

// Where an output goes; "-" is standard output.
struct OutputTarget {
  std::string option;  // "--csv"
  std::string path;
  bool toStdout() const noexcept { return path == "-"; }
};

// An input fed by pin name (or short form), found once the pin table is read.
struct PinFeed {
  std::string option;  // "-i Right=const(1)", for messages
  std::string pin;
  Signal signal;
  std::string text;  // as signalText
};

struct RunPlan {
  std::string modulePath;
  std::int32_t moduleNumber = 0;
  // The plain input (or the demo when no input is given at all), for the first AudioStream input,
  // unless only pins were fed: then the first of those. The timeline's input column shows it.
  std::optional<Signal> signal;
  std::string signalText;  // "demo: ..." when the demo plays, the file's channel for a WAV file
  bool signalFeedsFirst = true;  // the signal is the plain input, for the first AudioStream input
  std::vector<PinFeed> feeds;
  std::string wavPath;  // empty unless a WAV file plays; standard input where it plays
  std::vector<std::string> wavPaths;  // every WAV file that plays
  std::string inputCopy;              // for standard input, the temporary WAV file it was copied to
  std::int32_t inputChannels = 0;
  double sampleRate = 0.0;
  std::int32_t blockSize = 512;
  std::int64_t samples = 0;
  std::vector<PropertyText> settings;
  std::vector<PropertyText> changes;
  std::vector<std::string> watch;
  std::optional<OutputTarget> csv, plot, json, traceFile, audioOut;
  // --link; unset, the links the pin table's flags describe.
  std::optional<std::pair<std::int32_t, std::int32_t>> link;
  std::optional<std::int32_t> dspPins;
  bool trace = false;
  // The readable account goes to standard output unless an output was sent there.
  bool accountToStdout = true;
  // Said on standard error before the run, by the tool and not by its player: what the run does
  // that the user may not expect.
  std::vector<std::string> warnings;
  bool player = false;  // made in the process that plays the run for the tool
};

// Throws UsageError for what the command line asks wrongly, HostError for an input file that
// cannot be read.
RunPlan makeRunPlan(const RunArguments& arguments);

// The plan's names against the module's pins, before anything runs.
struct ResolvedPlan {
  std::vector<PropertySetting> settings;
  std::vector<PropertySetting> changes;  // in clock order
  std::vector<const PinInfo*> watched;
  // The row each feed of the plan feeds, in its order: the first AudioStream input for the
  // plain signal (when it feeds it), then plan.feeds'. -1 for a plain signal and a module without
  // an AudioStream input.
  std::int32_t signalRow = -1;
  std::vector<std::int32_t> feedRows;
};
ResolvedPlan resolveAgainst(const RunPlan& plan, const PinLayout& layout);

}  // namespace vxhost::cli
