// The module's answers do not depend on the host's block size: with a host that delivers every
// event at its clock, the reports on "DSP 2 GUI - Out" (clock and value) are the same at every
// block size, for every method, over an input that streams and holds still in turn while the
// properties change, some of them at the very clocks of period calls and input changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "linked_vorlanx.h"
#include "run_recorder.h"
#include "sampler/pin_table.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/pin_value.h"
#include "vxhost/signal/signal.h"

namespace vorlanx::test {
namespace {

constexpr double HostRate = 48000.0;  // 40 periods a second: 1200 samples a period
constexpr std::int64_t Length = 4 * 48000;

vxhost::Duration seconds(double s) { return vxhost::Duration{s, false}; }

// Streaming and static stretches; the boundaries at 0.3 s and 1.05 s fall on period calls of the
// first chain, the others between them, one static stretch is shorter than a large block.
vxhost::Signal input() {
  using vxhost::Segment;
  return vxhost::Signal({Segment::sine(5.0, 20.0, 0.0, seconds(0.3)),
                         Segment::constant(2.0, seconds(0.25)),
                         Segment::square(3.0, 7.0, 0.5, seconds(0.5)),
                         Segment::constant(-1.0, seconds(0.01)),
                         Segment::sine(4.0, 3.0, 1.0, seconds(0.73)),
                         Segment::constant(1.0, seconds(1.1)), Segment::sine(6.0, 11.0, 0.0)},
                        HostRate);
}

struct Change {
  std::int64_t clock;
  std::int32_t row;
  vxhost::PinValue value;
};

std::vector<Change> changes(std::int16_t method) {
  using vxhost::PinValue;
  const auto list = [](std::int32_t item) { return PinValue::ofInt(PinDataType::List, item); };
  return {
      {7000, TablePin::Threshold, PinValue::ofFloat(1.0f)},
      {12000, TablePin::FalseIfMode, list(1)},                   // on a period call
      {20100, TablePin::SampleRate, PinValue::ofFloat(130.0f)},  // faster: at once
      {33333, TablePin::Invert, PinValue::ofInt(PinDataType::Bool, 1)},
      {50400, TablePin::SampleRate, PinValue::ofFloat(25.0f)},  // slower: from the pending call
      {61000, TablePin::SamplingMethod, list(method == 3 ? 1 : 3)},
      {90000, TablePin::SamplingMethod, list(method)},
      {101000, TablePin::Threshold, PinValue::ofFloat(-0.5f)},
      {140000, TablePin::SampleRate, PinValue::ofFloat(500.0f)},
      {140000, TablePin::Invert, PinValue::ofInt(PinDataType::Bool, 0)},
  };
}

using Reports = std::vector<std::pair<std::int64_t, std::int32_t>>;

Reports reportsAt(std::int32_t blockSize, std::int16_t method) {
  vxhost::PatchSettings settings;
  settings.sampleRate = static_cast<float>(HostRate);
  settings.blockSize = blockSize;
  vxhost::Patch patch(linkedVorlanx(), settings);
  vxhost::RunRecorder recorded(patch);
  const vxhost::Signal signal = input();
  patch.connectInput(TablePin::Volts, &signal);
  patch.setProperty(TablePin::SamplingMethod, vxhost::PinValue::ofInt(PinDataType::List, method));
  for (const Change& change : changes(method))
    patch.setPropertyAt(change.clock, change.row, change.value);
  patch.run(Length);

  Reports reports;
  for (const vxhost::PinReport& report : recorded.reports) {
    if (report.row == TablePin::DspToGuiOut)
      reports.emplace_back(report.hostClock, report.value.asInt());
  }
  return reports;
}

struct MethodCase {
  const char* name;
  std::int16_t method;
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class BlockSizeIndependence : public ::testing::TestWithParam<MethodCase> {};

TEST_P(BlockSizeIndependence, ReportsAreTheSameAtEveryBlockSize) {
  const Reports reference = reportsAt(1, GetParam().method);
  // The run did what it is meant to: many periods, at several rates.
  ASSERT_GT(reference.size(), 200u);
  for (const std::int32_t blockSize : {7, 64, 512, 1200, 4096}) {
    SCOPED_TRACE("blocks of " + std::to_string(blockSize));
    const Reports reports = reportsAt(blockSize, GetParam().method);
    ASSERT_EQ(reports.size(), reference.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      ASSERT_EQ(reports[i], reference[i]) << "report " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, BlockSizeIndependence,
                         ::testing::Values(MethodCase{"Start", 0}, MethodCase{"End", 1},
                                           MethodCase{"StartEnd", 2}, MethodCase{"All", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlanx::test
