#pragma once
// A picture of a run: the input voltage with the level property over it, and each watched pin as
// a step trace below (an audio output as the curve of its samples), on one time axis, with the
// stretches in which the module slept shaded.
// It keeps at most a few points per pixel column of what it draws, so a run of any length costs
// the same memory, and it is written when the run ends.

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "vxhost/output/run_follower.h"

namespace vxhost {

class SvgPlot final : public RunSink {
 public:
  explicit SvgPlot(std::ostream& out) : out_(out) {}
  void begin(const RunHeader& header) override;
  void event(const RunHeader& header, const RunEvent& event) override;
  void slept(const RunHeader& header, std::int64_t from, std::int64_t to) override;
  void outputs(const RunHeader& header, std::int64_t start,
               const std::vector<float>& frames) override;
  void end(const RunHeader& header, const RunSummary& summary) override;

  // The pixel columns of the plot's time axis.
  static int columns() noexcept;

 private:
  int column(const RunHeader& header, std::int64_t clock) const noexcept;

  std::ostream& out_;
  std::vector<std::vector<std::pair<std::int64_t, PinValue>>> steps_;  // per watched pin
  std::vector<std::pair<std::int64_t, double>> level_;
  std::vector<std::pair<std::int64_t, std::int64_t>> sleeps_;
  // Per watched audio output, the lowest and highest finite sample in volts per pixel column; empty
  // for other pins. curveColumn_ is the pin's place in a frame of the header's outputRows.
  struct Range {
    double low = 0.0, high = 0.0;
    bool any = false;
  };
  std::vector<std::vector<Range>> curves_;
  std::vector<std::int32_t> curveColumn_;
};

}  // namespace vxhost
