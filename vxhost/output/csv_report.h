#pragma once
// One CSV row per report the module made (host opcode 0), written as the run goes, with the input
// voltage at the report's clock and the value of each watched pin once the report had been carried
// to the GUI side. Columns: time_s, clock, dsp_pin, pin, state, value, input_volts, then one per
// watched pin, named by the pin.

#include <cstdint>
#include <ostream>

#include "vxhost/output/run_follower.h"

namespace vxhost {

class CsvReport final : public RunSink {
 public:
  explicit CsvReport(std::ostream& out) : out_(out) {}
  void begin(const RunHeader& header) override;
  void report(const RunHeader& header, const ReportRow& row) override;
  std::uint64_t rows() const noexcept { return rows_; }

 private:
  std::ostream& out_;
  std::uint64_t rows_ = 0;
};

}  // namespace vxhost
