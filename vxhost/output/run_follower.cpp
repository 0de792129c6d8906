/*
 * Gathers what a run tells in pieces and hands it to the sinks as one timeline ordered by clock.
 * The callbacks stateChanged, guiWritten, sleepRequested and pinReported queue items, and
 * outputsProcessed keeps the samples. follow then sorts the queue, passes the settled part through
 * take, and hands on the samples. Call begin first, follow after the pieces, and follow with last
 * set at the close, which empties the queue and ends an open sleep; only then are summary and end
 * complete.
 */
#include "vxhost/output/run_follower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vxhost {

// Floats are compared as numbers, so a negative zero is false.
bool isTrue(const PinValue& value) noexcept {
  return value.dataType == vorlanx::PinDataType::Float ? value.asFloat() != 0.0f : value.bits != 0;
}

std::string RunHeader::pinName(std::int32_t row) const {
  const PinInfo* pin = layout.row(row);
  return pin != nullptr ? "\"" + pin->name + "\"" : "row " + std::to_string(row);
}

std::string RunHeader::valueText(std::int32_t row, const PinValue& value,
                                 const std::string& text) const {
  const PinInfo* pin = layout.row(row);
  // The order of the cases matters: Bool and AudioStream pins have their own forms here, text pins
  // are quoted, and formatPinValue gets the rest. A row outside the layout shows its plain
  // integer.
  if (pin != nullptr && pin->dataType == vorlanx::PinDataType::Bool)
    return isTrue(value) ? "1" : "0";
  if (pin != nullptr && pin->dataType == vorlanx::PinDataType::AudioStream) {
    // Six digits, as precise as the input's volts are shown: a sum of float samples reads 4.75.
    char volts[32];
    std::snprintf(volts, sizeof volts, "%.6g", static_cast<double>(value.asFloat()));
    return volts;
  }
  if (pin != nullptr && carriesText(*pin)) return "\"" + text + "\"";
  return pin != nullptr ? formatPinValue(*pin, value) : std::to_string(value.asInt());
}

std::string RunHeader::watchedNames() const {
  std::string names;
  for (const WatchedPin& pin : watched) names += (names.empty() ? "\"" : ", \"") + pin.name + "\"";
  return names;
}

// The watched lists run parallel to header.watched and are reached by the same index. An output
// column of -1 means that the pin has no samples among the kept ones.
RunFollower::RunFollower(const RunHeader& header, std::vector<RunSink*> sinks)
    : header_(header),
      sinks_(std::move(sinks)),
      watchedValues_(header.watched.size()),
      watchedTexts_(header.watched.size()),
      outputColumns_(header.watched.size(), -1),
      watchedSeen_(header.watched.size(), false),
      watchedSince_(header.watched.size(), 0),
      watchedCounts_(header.watched.size()) {
  for (std::size_t i = 0; i < header.watched.size(); ++i) {
    // Gives each value its pin's type before the first write, since isTrue and the texts go by the
    // type.
    watchedValues_[i] = PinValue::ofInt(header.watched[i].dataType, 0);
  }
}

void RunFollower::begin() {
  for (RunSink* sink : sinks_) sink->begin(header_);
}

void RunFollower::stateChanged(const HostStateChange& change) {
  // The second field of an Item ranks items at the same clock: the signal's input 0, other host
  // states 1, GUI writes 2, sleep requests 3, reports 4. A report therefore sees the values the
  // host and the GUI set at its clock.
  const int order = change.row == header_.inputRow ? 0 : 1;
  pending_.push_back(Item{change.clock,
                          order,
                          ItemType::HostState,
                          change.row,
                          change.state,
                          change.wokeInstance,
                          change.carriesValue,
                          change.value,
                          {},
                          change.text,
                          !change.text.empty()});
}

void RunFollower::guiWritten(const GuiWrite& write) {
  // Without a pin there is no data type to convert the raw bits by, so the write is dropped.
  if (!write.knownRow) return;
  const PinInfo* pin = header_.layout.row(write.row);
  if (pin == nullptr) return;
  pending_.push_back(Item{write.clock,
                          2,
                          ItemType::GuiWrite,
                          write.row,
                          0,
                          false,
                          false,
                          fromGuiBits(pin->dataType, write.bits),
                          {},
                          write.text,
                          write.isText});
}

void RunFollower::sleepRequested(std::int64_t from) {
  // Row -1 because a sleep request belongs to no pin.
  pending_.push_back(Item{from, 3, ItemType::SleepRequest, -1, 0, false, false, {}, {}, {}, false});
}

void RunFollower::pinReported(const PinReport& report) {
  pending_.push_back(Item{report.clock,
                          4,
                          ItemType::Report,
                          report.row,
                          report.state,
                          false,
                          false,
                          report.value,
                          report,
                          {},
                          false});
}

void RunFollower::outputsProcessed(std::int64_t start, std::int32_t frames,
                                   const std::vector<const float*>& buffers) {
  kept_.append(start, frames, buffers);
}

// The order of steps counts: requests woken at once are found in order of arrival, before sorting;
// items are taken while the samples of the piece are still kept; the samples are cleared last.
void RunFollower::follow(const Patch& patch, bool last) {
  // Woken at once by a state event of the host at the same clock, told in the same piece (the
  // module asked to sleep on one input's event, and the next input's woke it): the request
  // starts no stretch of sleep.
  for (std::size_t i = arrived_; i < pending_.size(); ++i) {
    Item& request = pending_[i];
    if (request.type != ItemType::SleepRequest) continue;
    for (std::size_t j = i + 1; j < pending_.size() && !request.woke; ++j) {
      const Item& later = pending_[j];
      request.woke =
          later.type == ItemType::HostState && later.clock == request.clock && later.woke;
    }
  }
  // The rows are fetched only while the list is empty, and their order gives the columns of the
  // samples.
  if (patch.settings().passOutputs && kept_.rows.empty()) kept_.rows = patch.outputRows();
  outputs_ = &kept_;
  for (std::size_t w = 0; w < header_.watched.size(); ++w) {
    const auto& rows = kept_.rows;
    const auto found = std::find(rows.begin(), rows.end(), header_.watched[w].row);
    outputColumns_[w] =
        header_.watched[w].dataType == vorlanx::PinDataType::AudioStream && found != rows.end()
            ? static_cast<std::int32_t>(found - rows.begin())
            : -1;
  }

  end_ = patch.clock();
  // The stable sort keeps the order of arrival where both clock and rank are equal.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Item& a, const Item& b) {
    return a.clock != b.clock ? a.clock < b.clock : a.order < b.order;
  });
  // With the clock at 256, an item at 255 is taken and one at 256 waits, since the next piece may
  // still bring an item for 256 that ranks before it. The last call has no next piece and takes
  // them all.
  const auto split =
      last ? pending_.end()
           : std::partition_point(pending_.begin(), pending_.end(),
                                  [&](const Item& item) { return item.clock < end_; });
  // Copied out before the erase, which would invalidate the range.
  taking_.assign(pending_.begin(), split);
  pending_.erase(pending_.begin(), split);
  for (const Item& item : taking_) take(item);
  taking_.clear();
  // The max keeps the stretch from ending before it began.
  if (last && asleep_) closeSleep(std::max(end_, asleepFrom_));
  // What is left has been checked for waking, so the next call starts behind it.
  arrived_ = pending_.size();
  const OutputSamples& kept = kept_;
  if (!header_.outputRows.empty() && !kept.samples.empty()) {
    for (RunSink* sink : sinks_) sink->outputs(header_, kept.start, kept.samples);
  }
  rangeOfOutputs(kept);
  if (kept.frames() > 0) {
    // Kept for items of the next piece whose clock lies before its first sample.
    lastFrame_.assign(kept.samples.end() - static_cast<std::ptrdiff_t>(kept.rows.size()),
                      kept.samples.end());
  }
  outputs_ = nullptr;
  kept_.clear(patch.clock());
}

void RunFollower::rangeOfOutputs(const OutputSamples& kept) {
  const std::size_t width = kept.rows.size();
  for (std::size_t w = 0; w < outputColumns_.size(); ++w) {
    const std::int32_t column = outputColumns_[w];
    if (column < 0) continue;
    WatchedCount& count = watchedCounts_[w];
    // Samples are interleaved, so one pin is width apart: column 1 of 3 reads 1, 4, 7.
    for (std::size_t at = static_cast<std::size_t>(column); at < kept.samples.size(); at += width) {
      const float sample = kept.samples[at];
      // A NaN taken as the first lowest or highest would stay there, as no comparison with it is
      // true. It is counted apart instead.
      if (std::isnan(sample)) {
        ++count.nanSamples;
        continue;
      }
      // In volts at the sample's own precision, as the timeline shows a sample.
      const double volts = static_cast<float>(static_cast<double>(sample) * VoltsPerSampleUnit);
      if (!count.lowestVolts || volts < *count.lowestVolts) count.lowestVolts = volts;
      if (!count.highestVolts || volts > *count.highestVolts) count.highestVolts = volts;
    }
  }
}

void RunFollower::sampleOutputs(std::int64_t clock) {
  // Samples can be looked up only while follow runs; outside it the pointer is null.
  if (outputs_ == nullptr) return;
  const OutputSamples& kept = *outputs_;
  const std::size_t width = kept.rows.size();
  for (std::size_t w = 0; w < outputColumns_.size(); ++w) {
    const std::int32_t column = outputColumns_[w];
    if (column < 0) continue;
    // A clock outside the piece kept reads the nearest sample the run has.
    float sample = 0.0f;
    if (clock >= kept.start && clock < kept.start + kept.frames()) {
      // With start 1000, width 2 and column 1, clock 1003 reads index 3 * 2 + 1 = 7.
      sample = kept.samples[static_cast<std::size_t>(clock - kept.start) * width +
                            static_cast<std::size_t>(column)];
    } else if (clock >= kept.start + kept.frames() && kept.frames() > 0) {
      sample = kept.samples[kept.samples.size() - width + static_cast<std::size_t>(column)];
    } else if (!lastFrame_.empty()) {
      sample = lastFrame_[static_cast<std::size_t>(column)];
    }
    watchedValue(w,
                 PinValue::ofFloat(
                     static_cast<float>(static_cast<double>(sample) * VoltsPerSampleUnit)),
                 clock);
  }
}

void RunFollower::take(const Item& item) {
  switch (item.type) {
    case ItemType::HostState: {
      // Asleep from a request until the next event of the host that woke the instance.
      if (item.woke && asleep_ && item.clock > asleepFrom_) closeSleep(item.clock);
      const bool fedInput =
          std::any_of(header_.inputs.begin(), header_.inputs.end(), [&](const InputFeed& input) {
            return input.row == item.row && !input.text.empty();
          });
      // The signal's input and inputs with a signal text count as input events. Another row gives
      // a property event only if it carries a value, and otherwise none.
      if ((item.row == header_.inputRow || fedInput) && item.row >= 0) {
        emit(RunEvent{item.clock, RunEventKind::Input, item.row, item.state, 0, {}, item.woke, {}});
      } else if (item.carriesValue) {
        emit(RunEvent{item.clock, RunEventKind::Property, item.row, item.state, 0, item.value,
                      item.woke, item.text});
      }
      // Comes after the event, so changes of watched outputs follow what the host did at that
      // clock.
      sampleOutputs(item.clock);
      return;
    }
    case ItemType::GuiWrite:
      // Only pins watched on the GUI side take GUI writes; the DSP side is updated from reports
      // and samples.
      for (std::size_t w = 0; w < header_.watched.size(); ++w) {
        if (header_.watched[w].guiSide && header_.watched[w].row == item.row) {
          watchedValue(w, item.value, item.clock, item.isText ? &item.text : nullptr);
        }
      }
      return;
    case ItemType::SleepRequest:
      // Counted before the tests below, so requests that start no sleep are in the total too.
      ++sleepRequests_;
      if (item.woke) return;  // woken at once
      // A request at the very end of the run starts no stretch of sleep.
      if (!asleep_ && item.clock < end_) {
        asleep_ = true;
        asleepFrom_ = item.clock;
        emit(RunEvent{item.clock, RunEventKind::Asleep, -1, 0, 0, {}, false, {}});
      }
      return;
    case ItemType::Report: {
      // reports_ stays sorted by row, which the binary search relies on: row 5 goes between 3 and
      // 9.
      auto counted =
          std::lower_bound(reports_.begin(), reports_.end(), item.row,
                           [](const auto& entry, std::int32_t row) { return entry.first < row; });
      if (counted == reports_.end() || counted->first != item.row)
        counted = reports_.insert(counted, {item.row, 0});
      ++counted->second;
      // Has to come before the row is built, so that it shows the outputs at the report's clock.
      sampleOutputs(item.clock);
      PinReport report = item.report;
      for (std::size_t w = 0; w < header_.watched.size(); ++w) {
        const WatchedPin& pin = header_.watched[w];
        if (pin.guiSide || pin.dspIndex != item.report.dspIndex) continue;
        // An audio output's report carries its sample, in volts.
        if (outputColumns_[w] >= 0) {
          report.value = watchedValues_[w];
        } else {
          watchedValue(w, item.value, item.clock);
        }
      }
      // The row points at the live lists, which later items change; a sink that needs the values
      // after the call has to copy them.
      const ReportRow row{report, &watchedValues_, &watchedTexts_};
      for (RunSink* sink : sinks_) sink->report(header_, row);
      return;
    }
  }
}

void RunFollower::watchedValue(std::size_t watch, const PinValue& value, std::int64_t clock,
                               const std::string* text) {
  WatchedCount& count = watchedCounts_[watch];
  // Counts writes that change nothing as well, unlike changes below.
  ++count.writes;
  const PinValue before = watchedValues_[watch];
  // Texts are compared as texts. Bools are compared by truth, so going from 1 to 2 is no change;
  // other types go by their bits.
  const bool changed = text != nullptr ? *text != watchedTexts_[watch]
                       : header_.watched[watch].dataType == vorlanx::PinDataType::Bool
                           ? isTrue(before) != isTrue(value)
                           : before.bits != value.bits;
  // The first value goes on even if it equals the initial zero. It is told as an event but not
  // counted as a change.
  if (watchedSeen_[watch] && !changed) return;
  const std::int64_t since = std::min(watchedSince_[watch], header_.samples);
  if (watchedSeen_[watch]) {
    ++count.changes;
    // Time is counted when a true value ends and is cut at the planned length: with 1000 samples,
    // true from 900 and false at 1100 adds 100.
    if (isTrue(before))
      count.trueSamples += std::max<std::int64_t>(std::min(clock, header_.samples) - since, 0);
  }
  watchedSeen_[watch] = true;
  watchedSince_[watch] = clock;
  watchedValues_[watch] = value;
  if (text != nullptr) watchedTexts_[watch] = *text;
  emit(RunEvent{clock, RunEventKind::Watched, header_.watched[watch].row, 0, watch, value, false,
                watchedTexts_[watch]});
}

void RunFollower::closeSleep(std::int64_t to) {
  asleep_ = false;
  asleepSamples_ += to - asleepFrom_;
  // A stretch of no length is still told to the sinks but not counted.
  if (to > asleepFrom_) ++sleepStretches_;
  for (RunSink* sink : sinks_) sink->slept(header_, asleepFrom_, to);
}

void RunFollower::emit(const RunEvent& event) {
  for (RunSink* sink : sinks_) sink->event(header_, event);
}

// Changes nothing in the follower. A sleep still open is not in the total, so follow with last set
// has to come first.
RunSummary RunFollower::summary(const Patch& patch, bool interrupted) const {
  const RunCounters& counters = patch.counters();
  RunSummary summary;
  summary.samples = patch.clock();
  summary.interrupted = interrupted;
  summary.reports = reports_;
  summary.delayedCalls = counters.delayedCalls;
  summary.sleepRequests = sleepRequests_;
  summary.asleepSamples = asleepSamples_;
  summary.sleepStretches = sleepStretches_;
  summary.watched = watchedCounts_;
  for (std::size_t w = 0; w < summary.watched.size(); ++w) {
    // A value still true at the end has no later change to count its time, so the rest is added to
    // the copy: true since 400 in a run that stopped at 1000 adds 600.
    if (watchedSeen_[w] && isTrue(watchedValues_[w])) {
      const std::int64_t since = std::min(watchedSince_[w], summary.samples);
      summary.watched[w].trueSamples += std::max<std::int64_t>(summary.samples - since, 0);
    }
  }
  summary.blocks = counters.blocks;
  summary.processCalls = counters.processCalls;
  summary.skippedAsleep = counters.skippedWhileAsleep;
  summary.routineChanges = counters.routineChanges;
  summary.events = counters.eventsDelivered;
  return summary;
}

void RunFollower::end(const RunSummary& summary) {
  for (RunSink* sink : sinks_) sink->end(header_, summary);
}

}  // namespace vxhost
