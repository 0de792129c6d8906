#pragma once
// The readable account of a run: a header (module, input, host settings, properties as the host
// set them and as the module holds them), the timeline of the watched pins' changes among the
// events that explain them, written as the run goes, and a summary.

#include <ostream>

#include "vxhost/output/run_follower.h"

namespace vxhost {

class TextReport final : public RunSink {
 public:
  explicit TextReport(std::ostream& out) : out_(out) {}
  void begin(const RunHeader& header) override;
  void event(const RunHeader& header, const RunEvent& event) override;
  void end(const RunHeader& header, const RunSummary& summary) override;

 private:
  std::ostream& out_;
};

// "+1.250 V", "+1.000e+30 V", "nan V": the input column of the timeline.
std::string timelineVolts(double volts);

}  // namespace vxhost
