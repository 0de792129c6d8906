// What a person reads: the trace of boundary calls, the timeline and summary, the CSV rows and
// the SVG plot of a run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "run_recorder.h"
#include "test_module.h"
#include "vxhost/lib/text_trace.h"
#include "vxhost/output/csv_report.h"
#include "vxhost/output/json_report.h"
#include "vxhost/output/run_follower.h"
#include "vxhost/output/svg_plot.h"
#include "vxhost/output/timeline.h"
#include "vxhost/signal/signal_spec.h"

namespace vxhost::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TextTrace, ShowsEveryCallInBothDirectionsDecoded) {
  // Locals are destroyed in reverse order, so the stream, the trace and the signal outlive the
  // patch, which is handed the trace and the signal as bare pointers.
  std::ostringstream out;
  TextTrace trace(out);
  PatchSettings settings;
  settings.blockSize = 256;
  // The observer goes in with the settings so that calls made while the patch is being built are
  // traced too. The pin table exists only once the patch does, hence the separate setLayout below.
  settings.observer = &trace;
  const Signal signal(parseSignalSpec("sine(5, 10) for 2000smp, const(1)"), 44100);
  Patch patch(module(), settings);
  trace.setLayout(&patch.pins());
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  // 3000 samples reach past the end of the sine at 2000, which falls between the block boundaries
  // 1792 and 2048, so the change to Static has to show at its own clock.
  patch.run(3000);
  const std::string text = out.str();
  // Each fragment is searched for by itself, so their order is not checked. The extra indent marks
  // a call the module makes back into the host. Fragments stop at "routine=" and "routine#",
  // leaving the value that follows out of the expectation. At clock 1102 the 10 Hz sine is a
  // quarter through its period, near its 5 V peak, where the link reports 1.
  for (const char* line : {
           "host>dsp  GetPinProperties row=6 -> 1 \"Output FALSE if \"",
           "host>dsp  GetPinProperties row=9 -> 0",
           "host>dsp  SetSampleRate rate=44100 -> 0",
           "host>dsp  SetBlockSize size=256 -> 0",
           "host>dsp  Open\n",
           "  dsp>host  PinCount -> 8",
           "host>dsp  Open -> 0",
           "host>gui  Initialise flag=false",
           "  gui>host  SetValue row 3 \"Bool\" value=0",
           "host>dsp  event PinState time=0 pin 1 \"Volts\" state=Streaming",
           "  dsp>host  QueueEvent DelayedCall time=1102 routine=",
           "  dsp>host  SetPinState pin 2 \"Bool\" state=OneShot clock=0 value=0",
           "host>dsp  event DelayedCall time=1102 routine=",
           "  dsp>host  SetPinState pin 0 \"DSP 2 GUI - Out\" state=OneShot clock=1102 value=1",
           "host>gui  PinChanged row 1 \"DSP 2 GUI - In\"",
           "  gui>host  GetValue row 1 \"DSP 2 GUI - In\" -> 1",
           "host>dsp  process routine#",
           "offset=0 count=256",
           "  dsp>host  ProcessChanged routine#",
           "  dsp>host  Sleep",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  // Clocks lead every line.
  EXPECT_THAT(text,
              HasSubstr(
                  "[      2000] host>dsp  event PinState time=2000 pin 1 \"Volts\" state=Static"));
}

// One run followed piece by piece into every output, beside the same run played unbroken whose
// recorder keeps every event, to count against.
class RunOutputs : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture anew for each TEST_F, so each test reads the outputs of a
  // complete run of its own.
  RunOutputs() : patch(std::make_unique<Patch>(module())), whole(module()), wholeRecorded(whole) {
    // Both patches need the same properties, change and input, or the counts of the unbroken run
    // would be no measure for the followed one. The trailing space belongs to the pin's name.
    for (Patch* p : {patch.get(), &whole}) {
      set(*p, "Output FALSE if ", "TH or Less");
      set(*p, "Threshold (TH)", "1");
      // By 30000 the input has been constant at 0 V since 22050. With "TH or Less" giving FALSE, 0
      // V is FALSE against 1 and TRUE against -1, so this change alone turns Bool on.
      setAt(*p, 30000, "Threshold (TH)", "-1");
      p->connectInput(rowOf(*p, "Volts"), &signal);
    }
    whole.run(44100);

    header.modulePath = "test.sem";
    header.moduleName = "Vorlanx";
    header.signalText = "test input";
    header.sampleRate = 44100;
    header.blockSize = 512;
    header.samples = 44100;
    header.layout = patch->pins();
    header.signal = &signal;
    header.inputRow = rowOf(*patch, "Volts");
    header.levelRow = rowOf(*patch, "Threshold (TH)");
    const PinInfo& boolPin = *patch->pins().findByName("Bool");
    header.watched.push_back(
        WatchedPin{boolPin.row, boolPin.dspIndex, true, boolPin.dataType, "Bool"});
    header.changes.push_back(PropertyChange{30000, header.levelRow, PinValue::ofFloat(-1.0f), {}});

    RunFollower follower(header, {&text, &csv, &json, &plot});
    // Added before the first run, so that the follower hears the events of the first block as
    // well.
    patch->addListener(&follower);
    // Pieces that end inside blocks of events: 7 blocks, then the rest.
    patch->run(512);
    // The start values go into the header before begin(), although the follower was made from that
    // header earlier.
    for (const auto& [row, value] : patch->startProperties())
      header.properties.push_back({row, value, false, value, {}});
    follower.begin();
    follower.follow(*patch);
    while (patch->clock() < 44100) {
      // After the first 512 samples come twelve pieces of 3584, up to 43520, and a last one of
      // 580. The cuts fall on multiples of 512, so the block count can equal that of the unbroken
      // run.
      patch->run(std::min<std::int64_t>(7 * 512, 44100 - patch->clock()));
      follower.follow(*patch);
    }
    follower.follow(*patch, true);
    // The summary reads the patch and so must be taken before the reset; end() then has to manage
    // with the summary alone. The reset also removes the patch before the follower, a local it
    // knows as listener, goes out of scope.
    summary = follower.summary(*patch, false);
    patch.reset();
    follower.end(summary);
  }
  // Members are built in this order: the signal before the patches that point to it, the recorder
  // after the patch it records, and the streams before the reports that write to them.
  Signal signal{parseSignalSpec("sine(5, 4) for 0.5s, const(0)"), 44100};
  std::unique_ptr<Patch> patch;
  Patch whole;
  RunRecorder wholeRecorded;
  RunHeader header;
  RunSummary summary;
  std::ostringstream textOut, csvOut, jsonOut, plotOut;
  TextReport text{textOut};
  CsvReport csv{csvOut};
  JsonReport json{jsonOut};
  SvgPlot plot{plotOut};
};

TEST_F(RunOutputs, TheTimelineShowsBoolChangesWithTheirCausesAndTheSummaryCounts) {
  const std::string text = textOut.str();
  EXPECT_THAT(text, HasSubstr("\"Threshold (TH)\" = 1\n"));
  EXPECT_THAT(text, HasSubstr("Change      at 0.680272 s: \"Threshold (TH)\" = -1"));
  EXPECT_THAT(text, HasSubstr("      0.000000           0   +0.000 V  input Streaming"));
  EXPECT_THAT(text, HasSubstr("      0.500000       22050   +0.000 V  input Static"));
  EXPECT_THAT(
      text,
      HasSubstr(
          "      0.680272       30000   +0.000 V  \"Threshold (TH)\" = -1, wakes the module"));
  EXPECT_THAT(text, HasSubstr("      0.680272       30000   +0.000 V  Bool = 1"));
  EXPECT_THAT(text, HasSubstr("module asleep"));
  std::size_t linkReports = 0;
  // Row 0 is "DSP 2 GUI - Out"; the comparison adds 1 for each report on it and 0 for others.
  for (const PinReport& r : wholeRecorded.reports) linkReports += r.row == 0;
  EXPECT_THAT(text, HasSubstr("  reports     " + std::to_string(linkReports) +
                              " on \"DSP 2 GUI - Out\""));
  EXPECT_THAT(text, HasSubstr("  delayed     " + std::to_string(whole.counters().delayedCalls) +
                              " delayed calls"));
  EXPECT_THAT(text,
              HasSubstr("  sleeps      " + std::to_string(wholeRecorded.sleepRequests.size()) +
                        " sleep requests"));
  // Followed piece by piece, nothing is lost or told twice.
  std::uint64_t boolWrites = 0;
  for (const GuiWrite& w : wholeRecorded.guiWrites) boolWrites += w.row == header.watched[0].row;
  EXPECT_EQ(summary.watched[0].writes, boolWrites);
  EXPECT_EQ(summary.blocks, whole.counters().blocks);
}

TEST_F(RunOutputs, TheCsvHasOneRowPerReport) {
  std::istringstream lines(csvOut.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time_s,clock,dsp_pin,pin,state,value,input_volts,Bool");
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    // Eight columns make seven commas; this holds because no pin name here contains one.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 7) << line;
  }
  EXPECT_EQ(rows, wholeRecorded.reports.size());
  // The last column is already 1, so a row shows Bool as it stands after the GUI side has taken
  // the report.
  EXPECT_THAT(csvOut.str(),
              HasSubstr("0.680272,30000,0,\"DSP 2 GUI - Out\",OneShot,1,0.000000,1\n"));
}

TEST_F(RunOutputs, ThePlotDrawsInputThresholdAndBoolOnATimeAxis) {
  const std::string svg = plotOut.str();
  EXPECT_THAT(svg, HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  // Equal counts are a cheap sign that tags are closed and that text holds no unescaped bracket.
  EXPECT_EQ(std::count(svg.begin(), svg.end(), '<') - std::count(svg.begin(), svg.end(), '>'), 0);
  EXPECT_THAT(svg, HasSubstr("time (s)"));
  EXPECT_THAT(svg, HasSubstr(">0.5</text>"));
  EXPECT_THAT(svg, HasSubstr("input voltage"));
  EXPECT_THAT(svg, HasSubstr("threshold"));
  EXPECT_THAT(svg, HasSubstr("Bool (GUI side)"));
  // Three traces: input, threshold (stepping at the change), Bool.
  std::size_t polylines = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1))
    ++polylines;
  // The input is finite throughout, so its trace is a single polyline.
  EXPECT_EQ(polylines, 3u);
  EXPECT_THAT(svg, Not(HasSubstr("nan")));
}

}  // namespace
}  // namespace vxhost::test

namespace vxhost::test {
namespace {

// Samples that are not finite, and ones far beyond any voltage, leave the plot readable: gaps and
// marks at the edge instead of a vanished trace, and tick labels that fit beside the axis.
TEST(PlotOfUnusualInput, DrawsGapsAndEdgeMarksAndShortLabels) {
  auto samples = std::make_shared<std::vector<float>>();
  // Four parts of 1000 samples: a 3 V wave, NaN, infinities of alternating sign, and a wave of
  // 1e30 V, since a sample of 1 stands for 10 V.
  for (int i = 0; i < 4000; ++i) {
    const int part = i / 1000;
    const float wave = static_cast<float>(std::sin(i / 30.0));
    samples->push_back(part == 1 ? std::nanf("")
                       : part == 2
                           ? (i % 2 != 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                       : part == 3 ? 1e29f * wave
                                   : 0.3f * wave);
  }
  const Signal signal({Segment::recorded(samples, "unusual")}, 44100);
  Patch patch(module());
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  RunHeader header;
  header.moduleName = "Vorlanx";
  header.signalText = "unusual";
  header.sampleRate = 44100;
  header.blockSize = 512;
  header.samples = 4000;
  header.layout = patch.pins();
  header.signal = &signal;
  header.inputRow = rowOf(patch, "Volts");
  const PinInfo& boolPin = *patch.pins().findByName("Bool");
  header.watched.push_back(
      WatchedPin{boolPin.row, boolPin.dspIndex, true, boolPin.dataType, "Bool"});
  std::ostringstream out;
  SvgPlot plot(out);
  RunFollower follower(header, {&plot});
  follower.begin();
  patch.run(4000);
  follower.follow(patch, true);
  follower.end(follower.summary(patch, false));

  const std::string svg = out.str();
  // The search is case-sensitive, so the legend's "NaN" does not match. Likewise "inf<" catches a
  // number printed as inf at the end of a text, but not the legend's "infinite".
  EXPECT_THAT(svg, Not(HasSubstr("nan")));
  EXPECT_THAT(svg, Not(HasSubstr("inf<")));
  EXPECT_THAT(svg, HasSubstr(">1e+30</text>"));
  // Infinities and NaN are told apart: each in a colour of its own, NaN below the panel.
  EXPECT_THAT(svg, HasSubstr("fill=\"#ff7f0e\" stroke=\"#bbb\"/>\n<text x=\"487.00\" "
                             "y=\"472.00\">infinite (at the edge it lies beyond)"));
  EXPECT_THAT(svg, HasSubstr("fill=\"#7b2cbf\" stroke=\"#bbb\"/>\n<text x=\"780.00\" "
                             "y=\"472.00\">NaN (below the panel)"));
  EXPECT_THAT(svg, HasSubstr("<g fill=\"#7b2cbf\">\n<rect x=\""));
  EXPECT_THAT(svg, HasSubstr("\" y=\"312.00\" width=\"1\" height=\"8\"/>"));
  // The input trace is broken where the samples are not finite, and goes on after.
  std::size_t inputTraces = 0;
  for (std::size_t at = svg.find("<polyline fill=\"none\" stroke=\"#1f5fbf\"");
       at != std::string::npos;
       at = svg.find("<polyline fill=\"none\" stroke=\"#1f5fbf\"", at + 1)) {
    ++inputTraces;
  }
  // One polyline covers samples 0 to 999 and the other 3000 to 3999; the two parts between draw
  // none.
  EXPECT_EQ(inputTraces, 2u);
  // Every tick label of the voltage axis fits in the margin beside it.
  const std::string axis = "<g fill=\"#333\" text-anchor=\"end\">\n";
  std::istringstream labels(svg.substr(svg.find(axis) + axis.size()));
  std::string line;
  // Reads one label per line up to the group's closing tag and measures the text between the tags:
  // "1e+30" is 5 characters, where plain digits would take 31.
  while (std::getline(labels, line) && line != "</g>") {
    const std::size_t open = line.find('>') + 1;
    EXPECT_LE(line.find('<', open) - open, 8u) << line;
  }
}

}  // namespace
}  // namespace vxhost::test
