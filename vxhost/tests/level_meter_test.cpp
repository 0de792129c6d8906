// The host library plays a module of another shape than Vorlanx: the level meter test module, with
// two audio inputs fed separately, a Float carried through the DSP-to-GUI link to a GUI-only
// output, properties on the DSP side only, and sleep while both inputs hold still.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "run_recorder.h"
#include "test_module.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

std::shared_ptr<const ModuleLibrary> levelMeter() {
  static const auto library = ModuleLibrary::load(VXHOST_TEST_LEVEL_METER_MODULE);
  return library;
}

constexpr double Rate = 44100.0;
constexpr std::int64_t Period = 2205;  // twenty levels a second

Duration seconds(double s) { return Duration{s, false}; }

// A patch of the meter with each input fed by its own signal.
struct Meter {
  Signal left;
  Signal right;
  Patch patch;
  RunRecorder recorded;

  Meter(std::vector<Segment> leftSegments, std::vector<Segment> rightSegments)
      : left(std::move(leftSegments), Rate),
        right(std::move(rightSegments), Rate),
        patch(levelMeter()),
        recorded(patch) {
    patch.connectInput(rowOf(patch, "Left"), &left);
    patch.connectInput(rowOf(patch, "Right"), &right);
  }

  // The GUI side's "Level (V)" after every write, in order.
  std::vector<float> shownLevels() {
    std::vector<float> levels;
    const std::int32_t row = rowOf(patch, "Level (V)");
    for (const GuiWrite& write : recorded.guiWrites) {
      if (write.row == row)
        levels.push_back(PinValue{vorlanx::PinDataType::Float, write.bits}.asFloat());
    }
    return levels;
  }
};

TEST(LevelMeter, ThePinTableHasTwoInputsAndAGuiOnlyFloatOutput) {
  Patch patch(levelMeter());
  const PinLayout& pins = patch.pins();
  EXPECT_EQ(pins.rowCount(), 7);
  EXPECT_EQ(pins.dspPinCount(), 5);
  EXPECT_TRUE(pins.findByName("Left")->isStreamInput());
  EXPECT_TRUE(pins.findByName("Right")->isStreamInput());
  const PinInfo* shown = pins.findByName("Level (V)");
  EXPECT_FALSE(shown->onDspSide());
  EXPECT_EQ(shown->dataType, vorlanx::PinDataType::Float);
  EXPECT_EQ(pins.findByName("Measure")->items, (std::vector<std::string>{"Peak", "Mean"}));
}

TEST(LevelMeter, BalanceMixesTheTwoInputsAndTheGuiSideShowsTheLevel) {
  // Left holds 4 V, Right 2 V; Balance -1 is Left alone, 1 Right alone, 0 the mean of the two.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float balance;
    float level;
  } cases[] = {{-1.0f, 4.0f}, {0.0f, 3.0f}, {1.0f, 2.0f}, {0.5f, 2.5f},
               {-7.0f, 4.0f}, {7.0f, 2.0f}, {nan, 3.0f}};
  for (const auto& c : cases) {
    Meter meter({Segment::constant(4.0)}, {Segment::constant(2.0)});
    meter.patch.setProperty(rowOf(meter.patch, "Balance"), PinValue::ofFloat(c.balance));
    meter.patch.run(Period * 3);
    const std::vector<float> levels = meter.shownLevels();
    ASSERT_FALSE(levels.empty()) << c.balance;
    EXPECT_NEAR(levels.back(), c.level, 1e-5) << "Balance " << c.balance;
    EXPECT_TRUE(meter.patch.dsp().sleeping()) << "both inputs hold still";
  }
}

TEST(LevelMeter, PeakAndMeanOfAStreamingInputEveryPeriod) {
  // One period holds one cycle of the 20 Hz wave: 1 V +- 4 V has a peak of 5 V and a mean of 1 V.
  for (const auto& [measure, level] : {std::pair{"Peak", 5.0f}, std::pair{"Mean", 1.0f}}) {
    Meter meter({Segment::sine(4.0, 20.0, 1.0)}, {Segment::constant(-3.0)});
    set(meter.patch, "Measure", measure);
    set(meter.patch, "Balance", "-1");
    meter.patch.run(Period * 10);
    EXPECT_EQ(meter.patch.counters().delayedCalls, 9u) << measure;
    const std::vector<float> levels = meter.shownLevels();
    ASSERT_GE(levels.size(), 9u) << measure;
    for (std::size_t i = levels.size() - 9; i < levels.size(); ++i) {
      EXPECT_NEAR(levels[i], level, 1e-3) << measure << ", level " << i;
    }
    EXPECT_FALSE(meter.patch.dsp().sleeping());
  }
}

TEST(LevelMeter, SleepsWhileBothInputsHoldStillAndWakesWhenEitherMoves) {
  Meter meter({Segment::constant(1.0, seconds(0.5)), Segment::sine(2.0, 20.0, 0.0)},
              {Segment::constant(1.0, seconds(1.0)), Segment::constant(-1.0)});
  const auto atHalfSecond = static_cast<std::int64_t>(Rate / 2);
  meter.patch.run(atHalfSecond);
  EXPECT_TRUE(meter.patch.dsp().sleeping());
  EXPECT_EQ(meter.patch.counters().delayedCalls, 0u);
  const std::uint64_t processedAsleep = meter.patch.counters().processCalls;
  meter.patch.run(atHalfSecond);
  EXPECT_FALSE(meter.patch.dsp().sleeping()) << "Left streams";
  EXPECT_GT(meter.patch.counters().delayedCalls, 0u);
  EXPECT_GT(meter.patch.counters().processCalls, processedAsleep);
  // At 1 s Right jumps to -1 V while Left streams on: half of each, -1.5 V to 0.5 V, a peak of 1.5
  // V.
  meter.patch.run(Period * 4);
  EXPECT_FALSE(meter.patch.dsp().sleeping());
  EXPECT_NEAR(meter.shownLevels().back(), 1.5f, 1e-3);
}

}  // namespace
}  // namespace vxhost::test
