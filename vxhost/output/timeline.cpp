/*
 * Turns a run into readable text on a stream while the run goes on. begin writes the settings and
 * the table heading, event adds one row per call, and end closes with the summary, so they belong
 * in that order. The report stores nothing but the stream: names, units and the input voltage are
 * looked up in the header passed to each call, and end pairs the header's watched pins with the
 * summary's counts by index.
 */
#include "vxhost/output/timeline.h"
#include "vxhost/lib/text.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vxhost {

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut, which is why very
// large voltages get an exponent pattern in timelineVolts.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Six decimals keep neighbouring samples apart: at 48000 Hz they are about 0.000021 s from each
// other.
std::string seconds(const RunHeader& header, std::int64_t clock) {
  return format("%.6f", header.seconds(clock));
}

// The wake note is added after the switch, so an event of any kind can carry it.
std::string eventText(const RunHeader& header, const RunEvent& event) {
  std::string what;
  switch (event.kind) {
    case RunEventKind::Input:
      // The input pin is called "input", like the table's column, and other pins go by their own
      // names.
      what =
          (event.row == header.inputRow ? std::string("input ") : header.pinName(event.row) + " ") +
          stateName(event.state);
      break;
    case RunEventKind::Property:
      what =
          header.pinName(event.row) + " = " + header.valueText(event.row, event.value, event.text);
      break;
    // The name comes from the watch index, but the value is formatted by the pin's row.
    case RunEventKind::Watched:
      what = header.watched[event.watch].name + " = " +
             header.valueText(event.row, event.value, event.text);
      if (header.watched[event.watch].dataType == vorlanx::PinDataType::AudioStream) what += " V";
      break;
    case RunEventKind::Asleep:
      what = "module asleep";
      break;
  }
  if (event.wakesModule) what += ", wakes the module";
  return what;
}

}  // namespace

// Picks fixed or exponent notation by size: 0.5 gives "+0.500 V", 0.05 gives "+5.000e-02 V" and
// 1e9 gives "+1.000e+09 V". Exact zero stays fixed. NaN and infinity are answered first, so their
// spelling does not depend on the C library.
std::string timelineVolts(double volts) {
  if (std::isnan(volts)) return "nan V";
  if (std::isinf(volts)) return volts > 0 ? "+inf V" : "-inf V";
  // Four significant digits at least: a dithered silence of a few microvolts reads as such, not
  // as "-0.000 V" beside an output that sees it as not zero.
  const double size = std::fabs(volts);
  return format(size < 1e9 && (size >= 0.1 || volts == 0.0) ? "%+.3f V" : "%+.3e V", volts);
}

void TextReport::begin(const RunHeader& header) {
  out_ << "Module      " << header.modulePath << " (" << header.moduleName << ")\n";
  if (!header.namesInputs) {
    out_ << "Input       " << header.signalText << "\n";
  }
  // The loop runs only when the header names its inputs; otherwise the single signal text above
  // stands for them.
  for (std::size_t i = 0; header.namesInputs && i < header.inputs.size(); ++i) {
    const InputFeed& input = header.inputs[i];
    out_ << (i == 0 ? "Input       " : "            ") << header.pinName(input.row) << ": "
         << (input.text.empty() ? "silence (not fed)" : input.text) << "\n";
  }
  out_ << "Host        " << formatFloat(static_cast<float>(header.sampleRate)) << " Hz, blocks of "
       << counted(static_cast<std::uint64_t>(header.blockSize), "sample", "samples") << ", "
       << format("%.3f", header.seconds(header.samples)) << " s ("
       << counted(static_cast<std::uint64_t>(header.samples), "sample", "samples") << ")\n";
  bool first = true;
  for (const PropertyStart& property : header.properties) {
    out_ << (first ? "Properties  " : "            ") << header.pinName(property.row) << " = "
         << header.valueText(property.row, property.value, property.text);
    // Shown only where the module holds another value than the host set.
    if (property.heldDiffers)
      out_ << " (the module uses " << header.valueText(property.row, property.held) << ")";
    out_ << "\n";
    first = false;
  }
  for (const PropertyChange& change : header.changes) {
    out_ << "Change      at " << seconds(header, change.clock)
         << " s: " << header.pinName(change.row) << " = "
         << header.valueText(change.row, change.value, change.text) << "\n";
  }
  if (header.watched.empty()) {
    out_ << "\nTimeline of the input (the module shows no output on its GUI side; follow one with "
            "--watch)\n";
  } else {
    out_ << "\nTimeline of " << header.watchedNames() << "\n";
  }
  // The heading matches the column widths in event: 12, 10 and 9 characters, each after two
  // spaces.
  out_ << "      time [s]       clock      input  event\n";
}

void TextReport::event(const RunHeader& header, const RunEvent& event) {
  // The buffer holds only the numeric columns. The event's text goes to the stream directly, so a
  // long property value is not cut. The widths are minimums: "+1.000e+30 V" pushes its row to the
  // right.
  char text[128];
  std::snprintf(text, sizeof text, "  %12s  %10lld  %9s  ", seconds(header, event.clock).c_str(),
                static_cast<long long>(event.clock),
                timelineVolts(header.signal->voltsAt(event.clock)).c_str());
  out_ << text << eventText(header, event) << "\n";
}

void TextReport::end(const RunHeader& header, const RunSummary& summary) {
  out_ << "\nSummary\n";
  out_ << "  reports     ";
  if (summary.reports.empty()) out_ << "none";
  for (std::size_t i = 0; i < summary.reports.size(); ++i) {
    out_ << (i == 0 ? "" : ", ") << summary.reports[i].second << " on "
         << header.pinName(summary.reports[i].first);
  }
  out_ << "\n";
  out_ << "  delayed     " << counted(summary.delayedCalls, "delayed call", "delayed calls")
       << " delivered\n";
  out_ << "  sleeps      " << counted(summary.sleepRequests, "sleep request", "sleep requests")
       << "; asleep " << format("%.3f", header.seconds(summary.asleepSamples)) << " s of "
       << format("%.3f", header.seconds(summary.samples)) << " s in "
       << counted(summary.sleepStretches, "stretch", "stretches") << "\n";
  for (std::size_t w = 0; w < header.watched.size(); ++w) {
    const WatchedCount& count = summary.watched[w];
    std::string label = header.watched[w].name;
    // Pads the name to 12 characters, or by one space if it is longer: a name of 15 characters
    // takes 16.
    label.resize(std::max<std::size_t>(label.size() + 1, 12), ' ');
    if (header.watched[w].dataType == vorlanx::PinDataType::AudioStream) {
      // An audio output changes at every sample; what tells of it is the range its samples took.
      out_ << "  " << label;
      // Both ends of the range are read on the strength of the lowest alone, so the two must be
      // set together.
      if (count.lowestVolts) {
        out_ << "from " << timelineVolts(*count.lowestVolts) << " to "
             << timelineVolts(*count.highestVolts);
      } else {
        out_ << "no sample";
      }
      if (count.nanSamples > 0)
        out_ << "; "
             << counted(static_cast<std::uint64_t>(count.nanSamples), "NaN sample", "NaN samples");
      out_ << "\n";
      continue;
    }
    out_ << "  " << label << counted(count.changes, "change", "changes") << " in "
         << counted(count.writes, "write", "writes");
    // Time spent true has a meaning for Bool pins only.
    if (header.watched[w].dataType == vorlanx::PinDataType::Bool) {
      out_ << "; true for " << format("%.3f", header.seconds(count.trueSamples)) << " s";
    }
    out_ << "\n";
  }
  out_ << "  blocks      " << counted(summary.blocks, "block", "blocks") << ", "
       << counted(summary.processCalls, "process call", "process calls") << ", "
       << summary.skippedAsleep << " skipped asleep, "
       << counted(summary.routineChanges, "routine change", "routine changes") << ", "
       << counted(summary.events, "event", "events") << "\n";
}

}  // namespace vxhost
