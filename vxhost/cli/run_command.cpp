/*
 * Plays a run by starting the tool a second time and turning what that process tells into outputs.
 * The parent opens the outputs named by the plan, reads bytes from the player, joins them into
 * messages and hands each to take(), which feeds the sinks. Begin has to come before the messages
 * the sinks handle, since it creates them. Once the channel ends, the told ending, the process's
 * own end and the call record in a temporary file decide the exit status or the error.
 * playerCommand() is the other end: it maps that record and plays the run into the channel.
 */
#include "vxhost/cli/run_command.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "vxhost/check/runner/child_process.h"
#include "vxhost/cli/module_call_record.h"
#include "vxhost/cli/output_file.h"
#include "vxhost/cli/run_channel.h"
#include "vxhost/cli/run_interrupt.h"
#include "vxhost/cli/run_player.h"
#include "vxhost/cli/run_progress.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/cli/worker_process.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/output/audio_out.h"
#include "vxhost/output/csv_report.h"
#include "vxhost/output/json_report.h"
#include "vxhost/output/svg_plot.h"
#include "vxhost/output/timeline.h"
#include "vxhost/signal/signal_spec.h"

namespace vxhost::cli {

namespace {

// An output that was not asked for stays an empty optional, which the code below tests before each
// use. The file object is built in place inside the optional, so it need not be movable here.
std::optional<OutputFile> open(const std::optional<OutputTarget>& target) {
  if (!target) return std::nullopt;
  return std::optional<OutputFile>(std::in_place, target->path);
}

// The raw bytes fit the struct because the player is this same executable. A missing or short file
// fails the read, and the record is then reset, so that half-read bytes are never described as a
// module call.
ModuleCallRecord readRecord(const std::string& path) {
  ModuleCallRecord record;
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(&record), sizeof record);
  if (!file) record = ModuleCallRecord{};
  return record;
}

}  // namespace

int runCommand(const RunArguments& arguments, const std::vector<std::string>& commandLine,
               std::ostream& out, std::ostream& err) {
  const RunPlan plan = makeRunPlan(arguments);
  // Told here and not by the player, which makes the plan again.
  for (const std::string& warning : plan.warnings)
    err << "vxhost run: warning: " << warning << "\n";
  std::optional<OutputFile> traceFile = open(plan.traceFile);
  std::optional<OutputFile> csvFile = open(plan.csv);
  std::optional<OutputFile> jsonFile = open(plan.json);
  std::optional<OutputFile> plotFile = open(plan.plot);
  std::optional<OutputFile> audioFile = open(plan.audioOut);
  // Pointers to the optionals themselves, so that one loop can check or close whichever outputs
  // exist.
  const std::vector<std::optional<OutputFile>*> files{&traceFile, &csvFile, &jsonFile, &plotFile,
                                                      &audioFile};
  // The input column of a module without an audio input.
  const Signal silence(parseSignalSpec("const(0)"), plan.sampleRate);
  RunProgress progress(plan.samples, plan.sampleRate, out);
  std::ostream& shown = progress.rows();  // standard output, around the progress line
  // Null when the account is not wanted on standard output; the code below tests this pointer and
  // not the plan.
  std::ostream* account = plan.accountToStdout ? &shown : nullptr;
  // Runs at each Snapshot, so that the outputs are looked at while the run goes on and not just at
  // its end. Standard output is checked here only once a write of the account has failed.
  auto checkOutputs = [&] {
    for (std::optional<OutputFile>* file : files) {
      if (*file) (*file)->check();
    }
    if (account != nullptr && !*account) OutputFile::checkStandardOutput();
  };

  // Filled with an empty record before the player starts: the player maps sizeof(ModuleCallRecord)
  // bytes of it, and a player that ends before its first module call still leaves a whole record
  // to read.
  check::TemporaryFile recordFile("run");
  {
    const ModuleCallRecord empty;
    std::ofstream file(recordFile.path(), std::ios::binary);
    file.write(reinterpret_cast<const char*>(&empty), sizeof empty);
    if (!file.flush()) throw HostError(recordFile.path() + ": cannot be written");
  }
  // Right after the command's name, where no "--" can have made it a file name.
  std::vector<std::string> player = commandLine;
  // For "run m --csv x" the player gets "run --player-record FILE m --csv x". Without a "run" word
  // the options go to the end.
  auto command = std::find(player.begin(), player.end(), std::string("run"));
  if (command != player.end()) ++command;
  // insert() may move the vector's storage, so the position is taken anew from its result; the 2
  // steps over the two words just inserted.
  command = player.insert(command, {"--player-record", recordFile.path()}) + 2;
  // Standard input cannot be read a second time, so the player is told where the copy is and how
  // many channels the original had.
  if (!plan.inputCopy.empty()) {
    player.insert(command, {"--player-input", plan.inputCopy, "--player-input-channels",
                            std::to_string(plan.inputChannels)});
  }
  WorkerProcess process(check::currentExecutable(), player);

  std::optional<RunHeader> header;
  std::optional<TextReport> text;
  std::optional<CsvReport> csv;
  std::optional<JsonReport> json;
  std::optional<SvgPlot> plot;
  std::optional<AudioOut> audio;
  // Points into the optionals above, so these must neither be emplaced again nor go away while a
  // sink may still be called.
  std::vector<RunSink*> sinks;
  std::optional<RunSummary> summary;
  bool ended = false;
  std::optional<RunEnding> finish;
  std::optional<RunMessage> error;

  // Handles one message. Finish and Error are just stored: what they mean is settled after the
  // process has ended, when its exit can be held against them.
  auto take = [&](RunMessage& message) {
    using Type = RunMessage::Type;
    switch (message.type) {
      case Type::Text:
        // A trace is for people: on standard output it goes the way of the account.
        if (message.target == TextTarget::TraceFile && traceFile && traceFile->path() != "-") {
          traceFile->stream() << message.text;
        } else {
          shown << message.text;
        }
        return;
      case Type::Begin:
        header.emplace(std::move(message.header));
        // A pointer means nothing in another process, so it is set on this side. Both signals live
        // until runCommand returns; a negative inputRow selects the silent one.
        header->signal = header->inputRow >= 0 ? &*plan.signal : &silence;
        if (account != nullptr) sinks.push_back(&text.emplace(*account));
        if (csvFile) sinks.push_back(&csv.emplace(csvFile->stream()));
        if (jsonFile) sinks.push_back(&json.emplace(jsonFile->stream()));
        if (plotFile) sinks.push_back(&plot.emplace(plotFile->stream()));
        if (audioFile) sinks.push_back(&audio.emplace(audioFile->stream()));
        for (RunSink* sink : sinks) sink->begin(*header);
        return;
      case Type::Event:
        // The index comes from another process and is checked before a sink sees it: with two
        // watched pins, 0 and 1 pass and 2 is refused.
        if (message.event.kind == RunEventKind::Watched &&
            message.event.watch >= header->watched.size()) {
          throw HostError("the run's player told of a pin it does not watch");
        }
        for (RunSink* sink : sinks) sink->event(*header, message.event);
        return;
      case Type::Report: {
        // The sinks read one value per watched pin.
        message.watched.resize(header->watched.size());
        // The row borrows the message's values and is valid just for the loop below; a sink that
        // needs them later must copy them.
        const ReportRow row{message.report, &message.watched};
        for (RunSink* sink : sinks) sink->report(*header, row);
        return;
      }
      case Type::Slept:
        for (RunSink* sink : sinks) sink->slept(*header, message.from, message.to);
        return;
      case Type::Outputs:
        // The samples must make whole frames, one sample per output: with two outputs, 6 samples
        // are three frames and 7 are refused. Testing for no outputs first keeps the remainder
        // from dividing by zero.
        if (header->outputRows.empty() || message.frames.size() % header->outputRows.size() != 0) {
          throw HostError("the run's player sent output samples that fit no output");
        }
        for (RunSink* sink : sinks) sink->outputs(*header, message.from, message.frames);
        return;
      case Type::Snapshot:
        // Kept as the last known state, from which closeOutputs() ends the sinks if no End message
        // arrives.
        summary = message.summary;
        checkOutputs();
        progress.update(summary->samples);
        return;
      case Type::End:
        message.summary.watched.resize(header->watched.size());
        for (RunSink* sink : sinks) sink->end(*header, message.summary);
        summary = message.summary;
        ended = true;
        return;
      case Type::Finish:
        finish = message.ending;
        return;
      case Type::Error:
        error = std::move(message);
        return;
    }
  };
  RunChannelReader reader;
  std::vector<char> buffer(1 << 16);
  // One read may bring part of a message or several, so the reader collects the bytes and is
  // emptied of whole messages before the next read. A read of 0 bytes ends the loop.
  while (const std::size_t got = process.read(buffer.data(), buffer.size())) {
    reader.add(buffer.data(), got);
    while (std::optional<RunMessage> message = reader.next()) {
      // The other types use the header or the sinks, or tell of a run's end, none of which makes
      // sense before Begin.
      if (!header && message->type != RunMessage::Type::Text &&
          message->type != RunMessage::Type::Begin && message->type != RunMessage::Type::Error) {
        throw HostError("the run's player told the run before its header");
      }
      take(*message);
    }
  }
  progress.finish();
  // Waited for after the channel has ended; waiting earlier could block for ever on a player whose
  // pipe is full.
  const WorkerEnd end = process.wait();

  // Outputs that were begun end with what they hold and are put in place, however the run ended.
  auto closeOutputs = [&] {
    // Reached when the player ended in mid-run. If the last Snapshot stood at 44100 samples, the
    // sinks are ended with that summary; with no Snapshot, with an empty one. Setting ended keeps
    // them from being ended twice.
    if (header && !ended) {
      RunSummary last = summary.value_or(RunSummary{});
      last.watched.resize(header->watched.size());
      for (RunSink* sink : sinks) sink->end(*header, last);
      ended = true;
    }
    // Without a header no sink was begun, so no file is closed or named as written.
    if (!header) return;
    // Each file is named as written only once it is closed without an error.
    for (std::optional<OutputFile>* file : files) {
      if (*file) (*file)->close();
    }
    if (account != nullptr) {
      if (csvFile)
        *account << "\nCSV         " << csvFile->path() << " (" << csv->rows() << " reports)\n";
      // The first line of this list brings the blank line before it, so each later line asks
      // whether an earlier one was printed.
      if (jsonFile) *account << (csvFile ? "" : "\n") << "JSON        " << jsonFile->path() << "\n";
      if (plotFile)
        *account << (csvFile || jsonFile ? "" : "\n") << "Plot        " << plotFile->path() << "\n";
      if (audioFile) {
        *account << (csvFile || jsonFile || plotFile ? "" : "\n") << "Audio out   "
                 << audioFile->path() << " (" << audio->frames() << " frames of "
                 << header->outputRows.size()
                 << (header->outputRows.size() == 1 ? " channel:" : " channels:");
        for (const std::int32_t row : header->outputRows) *account << " " << header->pinName(row);
        *account << ")\n";
      }
    }
    // Flushed first, so that the check also covers what was still buffered.
    out.flush();
    OutputFile::checkStandardOutput();
  };

  // A signal sent to the tool and passed on (a second Ctrl-C, SIGTERM) is not the module's doing,
  // even where it ends the player after the run was told: a Ctrl-C that reaches the tool twice
  // (timeout(1) signals the process and then its group) stops the run once.
  const bool endedByPassedOnSignal = end.kind == WorkerEnd::Kind::Signalled && end.code != 0 &&
                                     static_cast<int>(end.code) == process.passedOnSignal();
  // A told ending counts unless a passed-on signal killed the player after a run that was not
  // interrupted; that case is reported as the signal further down. If the run was interrupted, the
  // signal is the same stop arriving again and the status stays 130.
  if (finish && !(endedByPassedOnSignal && !finish->interrupted)) {
    closeOutputs();
    if (!finish->failure.empty()) {
      throw HostError("the run stopped at sample clock " + std::to_string(finish->ran) + ": " +
                      finish->failure);
    }
    // The process must exit with the status it told. A Finish with status 0 followed by exit code
    // 3 means something ended the process otherwise after the run, and the run fails.
    if (!endedByPassedOnSignal && (end.kind != WorkerEnd::Kind::Exited ||
                                   end.code != static_cast<std::uint32_t>(finish->status))) {
      throw HostError("the run was played to its end, but then the module's process " +
                      describeWorkerEnd(end) + " " +
                      describeModuleCall(readRecord(recordFile.path())));
    }
    if (finish->interrupted) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.6f",
                    static_cast<double>(finish->ran) / plan.sampleRate);
      err << "vxhost run: stopped by Ctrl-C at " << seconds << " s (sample clock " << finish->ran
          << " of " << plan.samples << "); the outputs hold the run up to there\n";
      return ExitInterrupted;
    }
    return ExitSuccess;
  }
  if (error) {
    closeOutputs();
    // Thrown again as the kind of error it was in the player, so that the caller can treat it as
    // if it had been found here.
    if (error->ending.status == ExitUsage) throw UsageError(error->text);
    throw HostError(error->text);
  }
  if (endedByPassedOnSignal) {
    closeOutputs();
    err << "vxhost run: stopped by " << check::signalDescription(static_cast<int>(end.code));
    if (header) {
      err << " at sample clock " << (summary ? summary->samples : 0)
          << "; the outputs hold the run up to there";
    }
    err << "\n";
    // The shells' convention for a program ended by a signal: SIGTERM, 15, gives 143.
    return 128 + static_cast<int>(end.code);
  }
  // The player ended without telling how the run ended: the module ended its process.
  const ModuleCallRecord record = readRecord(recordFile.path());
  std::string what =
      end.kind == WorkerEnd::Kind::Exited
          ? "the module ended the process with exit status " + std::to_string(end.code)
          : "the process playing the module " + describeWorkerEnd(end);
  what += " " + describeModuleCall(record);
  if (header)
    what += "; the outputs hold the run up to sample clock " +
            std::to_string(summary ? summary->samples : 0);
  closeOutputs();
  throw HostError(what);
}

int playerCommand(const RunArguments& arguments, const std::string& recordPath) {
  check::prepareToReportCrashes();
  // Made outside the try block because the handlers below send their error through it.
  RunChannelWriter channel(takeStandardOutputAsChannel());
  try {
    MappedFile mapped(recordPath, sizeof(ModuleCallRecord));
    // Volatile, so that the writes are really made as the calls happen: the module may end the
    // process at any moment, and the parent then reads the file.
    return playRun(arguments, channel, *static_cast<volatile ModuleCallRecord*>(mapped.data()));
  } catch (const UsageError& e) {
    channel.error(ExitUsage, e.what());
    // The message must be out before the process ends, or the parent would take the exit for the
    // module's doing.
    channel.flush();
    return ExitUsage;
  } catch (const std::exception& e) {
    channel.error(ExitFailure, e.what());
    channel.flush();
    return ExitFailure;
  }
}

}  // namespace vxhost::cli
