#include "vxhost/output/timeline.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/pin_properties.h"

namespace vxhost {

namespace {

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string seconds(const RunRecord& record, std::int64_t clock) {
  return format("%.6f", record.seconds(clock));
}

std::string volts(double value) { return format("%+.3f V", value); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string pinName(const RunRecord& record, std::int32_t row) {
  const PinInfo* pin = record.layout->row(row);
  return pin != nullptr ? quoted(pin->name) : "row " + std::to_string(row);
}

std::string propertyText(const RunRecord& record, std::int32_t row, const PinValue& value) {
  const PinInfo* pin = record.layout->row(row);
  return pin != nullptr ? formatPinValue(*pin, value) : std::to_string(value.asInt());
}

struct Line {
  std::int64_t clock;
  int order;  // at one clock: input, properties, Bool, sleep
  std::string what;
};

}  // namespace

void writeRunHeader(std::ostream& out, const RunRecord& record) {
  out << "Module      " << record.modulePath << " (" << record.moduleName << ")\n";
  out << "Input       " << record.signalText << "\n";
  out << "Host        " << formatFloat(static_cast<float>(record.sampleRate)) << " Hz, blocks of "
      << record.blockSize << " samples, " << format("%.3f", record.seconds(record.samples)) << " s ("
      << record.samples << " samples)\n";
  bool first = true;
  for (const auto& [row, value] : record.initialProperties) {
    out << (first ? "Properties  " : "            ") << pinName(record, row) << " = "
        << propertyText(record, row, value) << "\n";
    first = false;
  }
  for (const PropertyChange& change : record.propertyChanges) {
    out << "Change      at " << seconds(record, change.clock) << " s: " << pinName(record, change.row)
        << " = " << propertyText(record, change.row, change.value) << "\n";
  }
}

void writeTimeline(std::ostream& out, const RunRecord& record) {
  std::vector<Line> lines;
  const std::int32_t inputRow = [&] {
    for (const PinInfo& pin : record.layout->pins()) {
      if (pin.isStreamInput()) return pin.row;
    }
    return -1;
  }();
  for (const HostStateChange& change : record.log->stateChanges) {
    if (change.row == inputRow && change.row >= 0) {
      std::string what = "input " + stateName(change.state);
      if (change.wokeInstance) what += ", wakes the module";
      lines.push_back(Line{change.clock, 0, what});
    } else if (change.carriesValue) {
      std::string what = pinName(record, change.row) + " = " + propertyText(record, change.row, change.value);
      if (change.wokeInstance) what += ", wakes the module";
      lines.push_back(Line{change.clock, 1, what});
    }
  }
  for (const BoolChange& change : record.boolChanges) {
    lines.push_back(Line{change.clock, 2, "Bool = " + std::to_string(change.value != 0 ? 1 : 0)});
  }
  for (const SleepSpan& span : record.sleeps) {
    lines.push_back(Line{span.from, 3, "module asleep"});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return a.clock != b.clock ? a.clock < b.clock : a.order < b.order;
  });

  out << "\nTimeline of \"Bool\"\n";
  out << "      time [s]       clock      input  event\n";
  for (const Line& line : lines) {
    char text[96];
    std::snprintf(text, sizeof text, "  %12s  %10lld  %9s  ", seconds(record, line.clock).c_str(),
                  static_cast<long long>(line.clock), volts(record.signal->voltsAt(line.clock)).c_str());
    out << text << line.what << "\n";
  }
}

void writeSummary(std::ostream& out, const RunRecord& record) {
  const RunLog& log = *record.log;
  std::uint64_t linkReports = 0;
  std::vector<std::pair<std::int32_t, std::uint64_t>> others;
  for (const PinReport& report : log.reports) {
    if (report.row == record.linkRow) {
      ++linkReports;
      continue;
    }
    auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == report.row; });
    if (it == others.end()) {
      others.emplace_back(report.row, 1);
    } else {
      ++it->second;
    }
  }
  std::int64_t trueSamples = 0;
  for (std::size_t i = 0; i < record.boolChanges.size(); ++i) {
    const std::int64_t from = std::min(record.boolChanges[i].clock, record.samples);
    const std::int64_t to = i + 1 < record.boolChanges.size() ? std::min(record.boolChanges[i + 1].clock, record.samples)
                                                              : record.samples;
    if (record.boolChanges[i].value != 0) trueSamples += to - from;
  }
  std::int64_t asleep = 0;
  for (const SleepSpan& span : record.sleeps) asleep += span.to - span.from;

  out << "\nSummary\n";
  out << "  reports     " << linkReports << " on " << pinName(record, record.linkRow);
  for (const auto& [row, count] : others) out << ", " << count << " on " << pinName(record, row);
  out << "\n";
  out << "  periods     " << log.delayedCalls << " period call" << (log.delayedCalls == 1 ? "" : "s")
      << " delivered\n";
  out << "  sleeps      " << log.sleepRequests.size() << " sleep request" << (log.sleepRequests.size() == 1 ? "" : "s")
      << "; asleep "
      << format("%.3f", record.seconds(asleep)) << " s of " << format("%.3f", record.seconds(record.samples))
      << " s in " << record.sleeps.size() << " stretch" << (record.sleeps.size() == 1 ? "" : "es") << "\n";
  const std::size_t changes = record.boolChanges.empty() ? 0 : record.boolChanges.size() - 1;
  out << "  Bool        " << changes << " change" << (changes == 1 ? "" : "s") << " in " << record.boolWrites
      << " writes; true for " << format("%.3f", record.seconds(trueSamples)) << " s\n";
  out << "  blocks      " << log.blocks << " blocks, " << log.processCalls << " process calls, "
      << log.skippedWhileAsleep << " skipped asleep, " << log.routineChanges << " routine changes, "
      << log.eventsDelivered << " events\n";
}

}  // namespace vxhost
