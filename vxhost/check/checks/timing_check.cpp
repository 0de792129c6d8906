// The module under the timings other hosts give the delayed calls it queues for itself. When a
// queued call is delivered relative to the block that holds its time, and which time word it then
// carries, is the host's: hosts deliver it exactly, twice, a block late, at the start of the
// block with the time word set to that start, or a block late with the time word set to the clock
// of delivery. A module that takes the time word for the one it queued, or a call for exactly on
// time, may drop its own chain of calls under such a host and go silent while its input streams.
//
// Every input streams all along and is played once per timing, at the same settings. Each run must
// pass the audit, and no run may go longer without a report on the module's outputs than twice
// the longest the exact-time run went, and two blocks more.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/call_timing.h"

namespace vxhost::check {

namespace {

// The host clocks of the module's reports on its DSP-side outputs.
class OutputReports final : public DspEventListener {
 public:
  explicit OutputReports(const PinLayout& layout) {
    for (const PinInfo& pin : layout.pins()) {
      if (pin.onDspSide() && pin.direction == vorlanx::PinDirection::Out)
        outputRows_.push_back(pin.row);
    }
    clocks_.reserve(4096);
  }

  void pinReported(const PinReport& report) noexcept override {
    if (std::find(outputRows_.begin(), outputRows_.end(), report.row) == outputRows_.end()) return;
    try {
      clocks_.push_back(report.hostClock);
    } catch (...) {
    }
  }

  const std::vector<std::int64_t>& clocks() const noexcept { return clocks_; }

 private:
  std::vector<std::int32_t> outputRows_;
  std::vector<std::int64_t> clocks_;
};

// The longest stretch of [0, end) without a report: from, to.
std::pair<std::int64_t, std::int64_t> longestSilence(const std::vector<std::int64_t>& clocks,
                                                     std::int64_t end) {
  std::pair<std::int64_t, std::int64_t> longest{0, 0};
  std::int64_t from = 0;
  for (const std::int64_t clock : clocks) {
    if (clock - from > longest.second - longest.first) longest = {from, clock};
    from = std::max(from, clock);
  }
  if (end - from > longest.second - longest.first) longest = {from, end};
  return longest;
}

std::string sampleCount(std::int64_t samples) { return std::to_string(samples) + " samples"; }

}  // namespace

void runHostTimingsCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  Random& random = context.random();
  const std::vector<const PinInfo*> properties = settableProperties(layout);
  const std::span<const CallTiming> timings = allCallTimings();

  constexpr int Inputs = 3;
  constexpr double Seconds = 2.0;
  std::vector<std::uint64_t> reportsByTiming(timings.size(), 0);
  for (int input = 1; input <= Inputs; ++input) {
    // The first input at the property defaults, in blocks of 64 at 44.1 kHz; the others at values
    // a user could choose and at random block sizes. Every timing plays the same.
    Rig::Settings settings = rigSettings(context);
    settings.sampleRate =
        input == 1 ? 44100.0f : static_cast<float>(random.pick({44100.0, 48000.0, 96000.0}));
    settings.blockSize = input == 1 ? 64 : static_cast<std::int32_t>(random.between(16, 1024));
    const auto samples = static_cast<std::int64_t>(std::llround(Seconds * settings.sampleRate));
    settings.inputLength = samples;
    std::vector<std::pair<std::int32_t, PinValue>> values;
    if (input > 1) {
      for (const PinInfo* pin : properties)
        values.emplace_back(pin->row, ordinaryValue(random, *pin));
    }
    const double volts = 2.0 + 7.0 * random.unit();
    const double hz = std::min(random.logBetween(0.5, 200.0), settings.sampleRate / 8.0);

    std::pair<std::int64_t, std::int64_t> exactSilence{0, 0};
    std::size_t exactReports = 0;
    for (std::size_t t = 0; t < timings.size(); ++t) {
      settings.callTiming = timings[t];
      const std::string during = "input " + std::to_string(input) + " (" +
                                 formatRate(settings.sampleRate) + ", blocks of " +
                                 std::to_string(settings.blockSize) + "), delayed calls " +
                                 callTimingName(timings[t]);
      BoundaryAudit audit;
      OutputReports reports(layout);
      Rig rig(module, layout, audit,
              std::make_unique<Signal>(std::vector<Segment>{Segment::sine(volts, hz, 0.0)},
                                       settings.sampleRate),
              settings);
      rig.patch().dsp().addListener(&reports);
      for (const auto& [row, value] : values) rig.patch().setProperty(row, value);
      rig.run(samples, during);
      rig.patch().dsp().removeListener(&reports);
      rig.close(during);
      reportsByTiming[t] += reports.clocks().size();

      const auto silence = longestSilence(reports.clocks(), samples);
      if (timings[t] == CallTiming::Exact) {
        exactSilence = silence;
        exactReports = reports.clocks().size();
        continue;
      }
      const std::int64_t exactLongest = exactSilence.second - exactSilence.first;
      const std::int64_t allowed = 2 * exactLongest + 2 * std::int64_t{settings.blockSize};
      require(silence.second - silence.first <= allowed,
              during + ": the module made no report on its outputs from sample clock " +
                  std::to_string(silence.first) + " to " + std::to_string(silence.second) +
                  (silence.second == samples ? " (the end of the run)" : "") +
                  " while its input streamed; " + "with delayed calls exact it made " +
                  std::to_string(exactReports) + " reports and never went more than " +
                  sampleCount(exactLongest) + " without one");
    }
  }

  std::string counts;
  for (std::size_t t = 0; t < timings.size(); ++t) {
    counts += (t == 0 ? "" : "; ") + std::string(callTimingName(timings[t])) + " " +
              std::to_string(reportsByTiming[t]);
  }
  context.note(std::to_string(Inputs) + " streaming inputs of 2 s under each of " +
               std::to_string(timings.size()) + " host timings; reports on the outputs: " + counts);
}

}  // namespace vxhost::check
