/*
 * Writes the run as one JSON object piece by piece, without building it in memory. begin writes
 * the whole "header" and leaves the "events" array open, event appends one element to it, and end
 * closes the array, writes "summary" and closes the object. The text is therefore valid JSON only
 * after the three have run in that order. The flag firstEvent_ carries the placing of commas from
 * one event to the next.
 */
#include "vxhost/output/json_report.h"

#include "vxhost/output/json_text.h"

namespace vxhost {

namespace {

// A row the layout does not know still gets a readable name, such as "row 7".
std::string pinText(const RunHeader& header, std::int32_t row) {
  const PinInfo* pin = header.layout.row(row);
  return jsonString(pin != nullptr ? pin->name : "row " + std::to_string(row));
}

// A text pin's value as it is; others as the timeline shows them.
std::string valueOf(const RunHeader& header, std::int32_t row, const PinValue& value,
                    const std::string& text) {
  // Text pins bypass valueText, which would put quotes of its own around the text; jsonString at
  // the callers adds the only pair.
  const PinInfo* pin = header.layout.row(row);
  return pin != nullptr && carriesText(*pin) ? text : header.valueText(row, value);
}

const char* kindName(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::Input:
      return "input";
    case RunEventKind::Property:
      return "property";
    case RunEventKind::Watched:
      return "watched";
    case RunEventKind::Asleep:
      return "asleep";
  }
  // Reached by a value without a case above, so the field still holds a string.
  return "unknown";
}

}  // namespace

void JsonReport::begin(const RunHeader& header) {
  out_ << "{\n\"header\": {\"module\": " << jsonString(header.modulePath)
       << ", \"name\": " << jsonString(header.moduleName)
       << ", \"input\": " << jsonString(header.signalText)
       << ", \"sample_rate\": " << jsonNumber(header.sampleRate)
       << ", \"block_size\": " << header.blockSize << ", \"samples\": " << header.samples;
  out_ << ",\n  \"inputs\": [";
  for (std::size_t i = 0; i < header.inputs.size(); ++i) {
    const InputFeed& input = header.inputs[i];
    // An input without a signal text gets the bare word null, not a string, so a reader can tell
    // the two apart.
    out_ << (i == 0 ? "" : ", ") << "{\"pin\": " << pinText(header, input.row)
         << ", \"signal\": " << (input.text.empty() ? "null" : jsonString(input.text)) << "}";
  }
  out_ << "], \"audio_outputs\": [";
  // Pins are skipped in this loop, so a position in the list cannot tell whether a comma is due;
  // the flag marks the first one written.
  bool first = true;
  for (const PinInfo& pin : header.layout.pins()) {
    if (!pin.isStreamOutput()) continue;
    out_ << (first ? "" : ", ") << jsonString(pin.name);
    first = false;
  }
  out_ << "],\n  \"watched\": [";
  for (std::size_t w = 0; w < header.watched.size(); ++w) {
    out_ << (w == 0 ? "" : ", ") << jsonString(header.watched[w].name);
  }
  out_ << "],\n  \"properties\": [";
  for (std::size_t i = 0; i < header.properties.size(); ++i) {
    const PropertyStart& p = header.properties[i];
    // "held" repeats the value unless heldDiffers is set. For a text pin both fields show the same
    // text, since valueOf then ignores the value it is given.
    out_ << (i == 0 ? "\n    " : ",\n    ") << "{\"name\": " << pinText(header, p.row)
         << ", \"value\": " << jsonString(valueOf(header, p.row, p.value, p.text)) << ", \"held\": "
         << jsonString(valueOf(header, p.row, p.heldDiffers ? p.held : p.value, p.text)) << "}";
  }
  out_ << "],\n  \"changes\": [";
  for (std::size_t i = 0; i < header.changes.size(); ++i) {
    const PropertyChange& c = header.changes[i];
    out_ << (i == 0 ? "\n    " : ",\n    ")
         << "{\"time_s\": " << jsonNumber(header.seconds(c.clock)) << ", \"clock\": " << c.clock
         << ", \"name\": " << pinText(header, c.row)
         << ", \"value\": " << jsonString(valueOf(header, c.row, c.value, c.text)) << "}";
  }
  // The array stays open here; event fills it and end closes it.
  out_ << "]},\n\"events\": [";
}

void JsonReport::event(const RunHeader& header, const RunEvent& event) {
  // The comma goes before an element, not after it, because when one event is written it is not
  // known whether another follows. A run without events leaves an empty array.
  out_ << (firstEvent_ ? "\n  " : ",\n  ")
       << "{\"time_s\": " << jsonNumber(header.seconds(event.clock))
       << ", \"clock\": " << event.clock
       << ", \"input_volts\": " << jsonNumber(header.signal->voltsAt(event.clock))
       << ", \"kind\": \"" << kindName(event.kind) << "\"";
  // The fields that depend on the kind go between the common ones and "wakes_module", which closes
  // the object for all kinds.
  switch (event.kind) {
    case RunEventKind::Input:
      // The signal's input is the header's; another fed input is named.
      if (event.row != header.inputRow) out_ << ", \"pin\": " << pinText(header, event.row);
      out_ << ", \"state\": " << jsonString(stateName(event.state));
      break;
    case RunEventKind::Property:
    case RunEventKind::Watched:
      out_ << ", \"pin\": " << pinText(header, event.row)
           << ", \"value\": " << jsonString(valueOf(header, event.row, event.value, event.text));
      break;
    // Sleep belongs to the module as a whole, so there is no pin or value to add.
    case RunEventKind::Asleep:
      break;
  }
  out_ << ", \"wakes_module\": " << jsonBool(event.wakesModule) << "}";
  firstEvent_ = false;
}

void JsonReport::end(const RunHeader& header, const RunSummary& summary) {
  // The first bracket closes the events array that begin opened, so no event may be written after
  // this.
  out_ << "],\n\"summary\": {\"samples\": " << summary.samples
       << ", \"seconds\": " << jsonNumber(header.seconds(summary.samples))
       << ", \"interrupted\": " << jsonBool(summary.interrupted) << ",\n  \"reports\": [";
  for (std::size_t i = 0; i < summary.reports.size(); ++i) {
    out_ << (i == 0 ? "" : ", ") << "{\"pin\": " << pinText(header, summary.reports[i].first)
         << ", \"count\": " << summary.reports[i].second << "}";
  }
  out_ << "],\n  \"delayed_calls\": " << summary.delayedCalls
       << ", \"sleep_requests\": " << summary.sleepRequests
       << ", \"asleep_s\": " << jsonNumber(header.seconds(summary.asleepSamples))
       << ", \"sleep_stretches\": " << summary.sleepStretches << ",\n  \"watched\": [";
  for (std::size_t w = 0; w < header.watched.size(); ++w) {
    // Counts are matched to pins by position, so summary.watched needs an entry for each pin in
    // header.watched. RunFollower::summary provides that by copying a list of the same length.
    const WatchedCount& count = summary.watched[w];
    out_ << (w == 0 ? "" : ", ") << "{\"pin\": " << jsonString(header.watched[w].name)
         << ", \"changes\": " << count.changes << ", \"writes\": " << count.writes;
    // RunFollower keeps trueSamples for other types as well, but it is shown only for Bool pins.
    if (header.watched[w].dataType == vorlanx::PinDataType::Bool) {
      out_ << ", \"true_s\": " << jsonNumber(header.seconds(count.trueSamples));
    }
    // RunFollower sets the lowest and highest together at the first sample that is not NaN, so
    // testing one covers both. A stream without such a sample gets neither field.
    if (header.watched[w].dataType == vorlanx::PinDataType::AudioStream && count.lowestVolts) {
      out_ << ", \"lowest_volts\": " << jsonNumber(*count.lowestVolts)
           << ", \"highest_volts\": " << jsonNumber(*count.highestVolts);
    }
    if (count.nanSamples > 0) out_ << ", \"nan_samples\": " << count.nanSamples;
    out_ << "}";
  }
  out_ << "],\n  \"blocks\": " << summary.blocks << ", \"process_calls\": " << summary.processCalls
       << ", \"skipped_asleep\": " << summary.skippedAsleep
       << ", \"routine_changes\": " << summary.routineChanges << ", \"events\": " << summary.events
       << "}\n}\n";
}

}  // namespace vxhost
