// vxhost: our own host for modules of this ABI, to audition a module from the command line.
//
// Exit status: 0 on success, 2 when the command line asks for something wrong (an unknown option,
// property or list item, a malformed signal), 1 when anything else fails (a file that is missing
// or not a module, a module that misbehaves while it runs).

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vxhost/cli/check_command.h"
#include "vxhost/cli/foreign_module.h"
#include "vxhost/cli/info_command.h"
#include "vxhost/cli/output_file.h"
#include "vxhost/cli/run_command.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/output/printable_text.h"
#include "vxhost/signal/signal_spec.h"
#include "vxhost/wav/wav_input.h"

using namespace vxhost::cli;

namespace {

// Messages may quote a module's texts.
void printError(const std::string& command, const std::string& message) {
  // Escaping keeps control characters in a quoted text from acting on the terminal. The command
  // comes first, as in "vxhost run: error: ...".
  std::cerr << command << ": error: " << vxhost::printableText(message) << "\n";
}

}  // namespace

// Describes the options, parses them, and sorts the plain and named inputs. It then tells of
// modules this build cannot load, or hands them to wine, and at last runs the one command that was
// parsed. Errors are turned into the exit status here, so the commands can simply throw.
int main(int argc, char** argv) {
  CLI::App app{
      "Our own host for modules of this ABI: loads a module file through its two exports and\n"
      "drives it as a host would.",
      "vxhost"};
  // Paths such as /work/vorlanx.sem are arguments, also on Windows (under wine above all).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "vxhost " VORLANX_VERSION);
  // Exactly one command must be given. The choices further down rely on it: what is neither info
  // nor check is taken to be run.
  app.require_subcommand(1);
  app.fallthrough(false);

  // Stays empty when no MODULE is given; the check for foreign modules skips an empty name, and
  // infoCommand resolves it.
  std::string infoModule;
  // Optional, so that an option that was not given differs from one given an empty name, which
  // infoCommand refuses.
  std::optional<std::string> infoJson;
  CLI::App* info =
      app.add_subcommand("info", "Show the module's identity and its decoded pin table");
  info->add_option("MODULE", infoModule,
                   "The module file; by default the one built beside the tool (../vorlanx.sem, "
                   "then ./vorlanx.sem)");
  std::int32_t infoModuleNumber = 0;
  // The range is a plain outer bound; infoCommand compares the number with the count of modules in
  // the file once that is loaded.
  info->add_option(
          "--module", infoModuleNumber,
          "The module of the file to show, by number from 0 (default 0; the others are listed)")
      ->check(CLI::Range(0, 1023));
  info->add_option(
      "--json", infoJson,
      "Also write the identity and the pin table to FILE as JSON (- for standard output, alone)");

  // The options below are bound to the fields of this object and filled while parsing, so it has
  // to live as long as app is used.
  RunArguments run;
  CLI::App* runCmd = app.add_subcommand(
      "run",
      "Play an input through the module and show what its outputs do (by default every output\n"
      "the GUI side shows; \"Bool\" for Vorlanx). With no options it plays a demo signal with\n"
      "changing and constant stretches.");
  runCmd->add_option("MODULE", run.module,
                     "The module file; by default the one built beside the tool (../vorlanx.sem, "
                     "then ./vorlanx.sem)");
  runCmd->add_option("-r,--rate", run.rate,
                     "Host sample rate in Hz (48000 or 48000Hz), 1 to 16777216 (default 44100, or "
                     "the WAV file's)");
  // The upper bound is 1048576 samples.
  runCmd->add_option("-b,--block", run.blockSize, "Block size in samples (default 512)")
      ->check(CLI::Range(1, 1 << 20));
  runCmd->add_option(
      "-d,--duration", run.duration,
      "How long to run: 1.5, 1.5s, 250ms, 2min, 1h or 66150smp (default: the input's length; 4 s,\n"
      "or 1 s past its timed part, when its last segment has no duration)");
  // Both lists take the texts as typed; after parsing they are divided between the first audio
  // input and the named pins.
  std::vector<std::string> inputs, wavs;
  // One value per -i, with extra ones refused, keeps the option from swallowing the words after
  // it, and take_all collects the repeats. In "-i Left=a -i Right=b x.sem" the list gets two texts
  // and x.sem remains the MODULE. The other repeatable options are set up the same way.
  runCmd
      ->add_option(
          "-i,--input", inputs,
          std::string(
              "The input signal in volts, for the first audio input; PIN=SIGNAL feeds the audio\n"
              "input PIN (by name or short form), repeatable: -i Right=sine(1, 2). ") +
              vxhost::signalSpecHelp)
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  runCmd
      ->add_option("-w,--wav", wavs,
                   std::string("A WAV file as the first audio input, 1.0 = 10 V; "
                               "PIN=FILE[:CHANNEL] feeds the audio\n"
                               "input PIN, repeatable: --wav Right=take.wav:2") +
                       (vxhost::wavInputAvailable() ? "" : " (not available in this build)"))
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  // Channels count from 1, up to 65536.
  runCmd->add_option("--channel", run.channel, "The WAV file's channel to play, from 1 (default 1)")
      ->check(CLI::Range(1, 1 << 16));
  runCmd
      ->add_option(
          "-s,--set", run.settings,
          "A property at the start, NAME=VALUE, by pin name or a short form of it: a word of the\n"
          "name, words joined by -, or the start of one (method, rate, false-if or mode, threshold "
          "or th,\n"
          "invert for Vorlanx); list values by item text: --set method=All --set threshold=2.5")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  runCmd
      ->add_option("-c,--change", run.changes,
                   "A property change during the run, TIME:NAME=VALUE: --change 1.5s:threshold=-1")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  runCmd
      ->add_option(
          "--watch", run.watch,
          "An output pin to follow, by name or short form; repeat for more (default: every output\n"
          "the GUI side shows)")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  runCmd->add_option("--csv", run.csvFile,
                     "Write one CSV row per report of the module to FILE (- for standard output)");
  runCmd->add_option(
      "--json", run.jsonFile,
      "Write the header, the timeline's events and the summary to FILE as JSON (- for standard\n"
      "output)");
  runCmd->add_option("--plot", run.plotFile,
                     "Draw the input, threshold and watched pins over time into FILE.svg (audio "
                     "outputs as curves)");
  runCmd->add_option("--audio-out", run.audioOut,
                     "Write every audio output, one channel each in table order, as the module "
                     "wrote its samples,\n"
                     "to FILE.wav (32-bit float)");
  runCmd
      ->add_option(
          "--module", run.moduleNumber,
          "The module of the file to play, by number from 0 (vxhost info lists them; default 0)")
      ->check(CLI::Range(0, 1023));
  runCmd->add_option("--link", run.link,
                     "The DSP-to-GUI link's two pin-table rows, DSPROW:GUIROW (default: the pins "
                     "whose flags mark\n"
                     "them as its ends; a module with none runs without a link)");
  runCmd
      ->add_option("--dsp-pins", run.dspPins,
                   "The DSP pin count the host reports (default: the pin table's); more plays an "
                   "auto-duplicated\n"
                   "pin's copies, each with a buffer of its own")
      ->check(CLI::Range(0, 4096));
  runCmd->add_flag("--trace", run.trace,
                   "Show every call between host and module, decoded, among the timeline");
  runCmd->add_option("--trace-file", run.traceFile,
                     "Write that trace to FILE instead (- for standard output)");
  runCmd->add_flag(
      "-q,--quiet", run.quiet,
      "Print no account of the run: only the outputs asked for (--csv, --json, --plot, --trace)");
  // The tool's request to the process it starts to play the run. Not for people.
  runCmd->add_option("--player-record", run.playerRecord)->group("");
  // An empty group name keeps an option out of the help text while it still parses.
  runCmd->add_option("--player-input", run.playerInput)->group("");
  runCmd->add_option("--player-input-channels", run.playerInputChannels)->group("");

  CheckArguments check;
  // argv[0] may be missing or empty, in which case check.tool keeps the value it was made with.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') check.tool = argv[0];
  CLI::App* checkCmd = addCheckCommand(app, check);

  // Help and version that never reached their reader are failures too.
  auto printed = [&](const CLI::Error& e) {
    // exit prints the help or version text and gives the status for it. Standard output is looked
    // at afterwards, so that a text lost to a full disk, say, ends in ExitFailure instead of
    // success.
    const int status = app.exit(e);
    try {
      OutputFile::checkStandardOutput();
    } catch (const vxhost::HostError& error) {
      printError("vxhost", error.what());
      return ExitFailure;
    }
    return status;
  };
  try {
    // Requests for help and version arrive as exceptions derived from ParseError, so their
    // handlers must stand before the one for ParseError, or they would be reported as errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return printed(e);
  } catch (const CLI::CallForAllHelp& e) {
    return printed(e);
  } catch (const CLI::CallForVersion& e) {
    return printed(e);
  } catch (const CLI::ParseError& e) {
    std::string where = "vxhost";
    // Adds the command that was reached, so an error in an option of run is reported as "vxhost
    // run" and the hint below names that command's help.
    for (const CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
    // No command was recognised and the first word is not an option, so the word itself is the
    // likely mistake: "vxhost play" gets the list of commands instead of the parser's own message.
    // The argc test comes first because argv[1] is read after it.
    if (where == "vxhost" && argc > 1 && argv[1][0] != '-') {
      printError(where, std::string("unknown command \"") + argv[1] +
                            "\"; the commands are info, run and check");
    } else {
      printError(where, e.what());
    }
    std::cerr << "Run '" << where << " --help' for more information.\n";
    return ExitUsage;
  }

  // A plain input feeds the first audio input; PIN=... feeds the named one. Signal texts hold no
  // '='.
  for (const std::string& text : inputs) {
    // An equals sign anywhere marks a named input, so "Right=sine(1, 2)" goes to pinInputs and
    // "sine(1, 2)" becomes the plain input.
    if (text.find('=') != std::string::npos) {
      run.pinInputs.push_back(text);
    } else if (run.input) {
      // A second plain input would have to replace the first without a word, so it is refused,
      // with the first one quoted.
      printError("vxhost run", "--input " + text +
                                   ": the first audio input is fed already (--input " + *run.input +
                                   "); feed other inputs by name, -i PIN=SIGNAL");
      return ExitUsage;
    } else {
      run.input = text;
    }
  }
  for (const std::string& text : wavs) {
    const std::size_t equals = text.find('=');
    // Unlike signals, file names may begin with an equals sign: "=take.wav" has it at position 0
    // and is taken as a plain file, while "Right=take.wav" names a pin. A plain name with the sign
    // further in is read as PIN=FILE.
    if (equals != std::string::npos && equals > 0) {
      run.pinWavs.push_back(text);
    } else if (run.wav) {
      printError("vxhost run", "--wav " + text + ": the first audio input is fed already (--wav " +
                                   *run.wav +
                                   "); feed other inputs by name, --wav PIN=FILE[:CHANNEL]");
      return ExitUsage;
    } else {
      run.wav = text;
    }
  }
  // The player process leaves here with playerCommand's own status, before the check for foreign
  // modules and without the escaping stream.
  if (runCmd->parsed() && !run.playerRecord.empty()) return playerCommand(run, run.playerRecord);

  // Names the command at the head of the error lines below.
  const std::string command = info->parsed()       ? "vxhost info"
                              : checkCmd->parsed() ? "vxhost check"
                                                   : "vxhost run";
  // A module this build cannot load is told before any work; a Windows one on Linux is handed to
  // the Windows tool under wine when all the modules named are such and both are at hand.
  {
    // The tool's own name is left out, since foreignModule puts the other build's tool in front.
    // Parsing has demanded a command, so argc is at least 2 here.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // info and run name one module at most, possibly as an empty string; check may name several.
    const std::vector<std::string> modules = info->parsed() ? std::vector<std::string>{infoModule}
                                             : checkCmd->parsed()
                                                 ? check.modules
                                                 : std::vector<std::string>{run.module};
    std::vector<ForeignModule> foreign;
    std::size_t named = 0;
    for (const std::string& module : modules) {
      // With no name given there is no file to look at yet, and the empty name must not count in
      // named, which is compared with the foreign ones below.
      if (module.empty()) continue;
      ++named;
      if (auto found = foreignModule(module, arguments)) foreign.push_back(std::move(*found));
    }
    // The whole command line is handed over, so it must suit each module named. With "check a.dll
    // b.so", where b.so loads here, foreign holds 1 of 2 and nothing is started; a.dll is reported
    // as an error instead.
    const bool allToWine = !foreign.empty() && foreign.size() == named &&
                           std::all_of(foreign.begin(), foreign.end(), [](const ForeignModule& f) {
                             return !f.wineCommand.empty();
                           });
    if (allToWine) {
      // The first entry is enough: each command was built from the same full arguments, so a
      // single start covers the modules together. The message goes out first because a successful
      // start does not come back.
      std::cerr << "vxhost: " << vxhost::printableText(foreign.front().message) << "\n"
                << std::flush;
      // Reached just when the start failed, as runInstead returns in no other case; what it
      // returns is the reason.
      printError(command, "wine cannot be started: " + runInstead(foreign.front().wineCommand));
      return ExitFailure;
    }
    // All the foreign modules are reported before leaving, so that a check of several files shows
    // each problem at once.
    for (const ForeignModule& module : foreign) printError(command, module.message);
    // To check, a file that does not load is a wrong argument, not a failing module.
    if (!foreign.empty()) return checkCmd->parsed() ? ExitUsage : ExitFailure;
  }
  // What people read shows a module's texts with their control characters escaped; CSV and JSON
  // on standard output are written as they are.
  vxhost::PrintableStream printable(std::cout);
  try {
    int status = ExitSuccess;
    if (info->parsed()) {
      status = infoCommand(infoModule, printable, infoJson, infoModuleNumber);
    } else if (checkCmd->parsed()) {
      status = checkCommand(check, printable);
    } else {
      // run also gets the raw arguments and the error stream beside the parsed options.
      status =
          runCommand(run, std::vector<std::string>(argv + 1, argv + argc), printable, std::cerr);
    }
    // Output that never reached its reader is a failure, whatever the command found.
    printable.flush();
    // The flush has to come before this check, or text still held back would not be covered by it.
    // A failure throws HostError and overrides the command's status through the handler below.
    OutputFile::checkStandardOutput();
    return status;
  } catch (const UsageError& e) {
    // Each handler flushes first, so that what the command had already printed comes before the
    // error message.
    printable.flush();
    printError(command, e.what());
    // Of the three handlers this one alone gives status 2, the mark of a mistake in the command
    // line.
    return ExitUsage;
  } catch (const vxhost::HostError& e) {
    printable.flush();
    printError(command, e.what());
    return ExitFailure;
  } catch (const std::exception& e) {
    // Catches what the standard library throws, such as a failed allocation, so that it too ends
    // in a message and status 1 instead of terminating the process.
    printable.flush();
    printError(command, e.what());
    return ExitFailure;
  }
}
