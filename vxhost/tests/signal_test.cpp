// Input signals: the text form, the samples, and where the input changes state.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "vorlanx/pin_properties.h"
#include "vxhost/signal/demo_signal.h"
#include "vxhost/signal/signal.h"
#include "vxhost/signal/signal_spec.h"

namespace vxhost {
namespace {

using ::testing::HasSubstr;
using vorlanx::PinState;

TEST(SignalSpec, ReadsEveryShapeWithUnitsAndDurations) {
  const auto segments = parseSignalSpec(
      "const(3) for 1s, sine(5V, 2Hz, -1V) for 250ms; square(2.5, 4) for 100smp, ramp(-5, 5) for "
      "0.5");
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0].shape, Shape::Constant);
  EXPECT_EQ(segments[0].a, 3.0);
  EXPECT_EQ(segments[0].duration->amount, 1.0);
  EXPECT_EQ(segments[1].shape, Shape::Sine);
  EXPECT_EQ(segments[1].a, 5.0);
  EXPECT_EQ(segments[1].b, 2.0);
  EXPECT_EQ(segments[1].c, -1.0);
  EXPECT_DOUBLE_EQ(segments[1].duration->amount, 0.25);
  EXPECT_EQ(segments[2].shape, Shape::Square);
  EXPECT_TRUE(segments[2].duration->inSamples);
  EXPECT_EQ(segments[2].duration->samplesAt(44100), 100);
  EXPECT_EQ(segments[3].shape, Shape::Ramp);
  EXPECT_EQ(segments[3].duration->samplesAt(44100), 22050);
  EXPECT_FALSE(parseSignalSpec("sine(1, 1)").front().duration.has_value());
}

TEST(SignalSpec, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"", "empty"},
      {"saw(1, 2)", "unknown shape \"saw\""},
      {"sine(1)", "sine(AMP, HZ[, OFFSET])"},
      {"const(x)", "\"x\" is not a number"},
      {"const(1) for", "expected \"for DURATION\""},
      {"const(1) for 2 parsecs", "is not a number"},
      {"const(1mV)", "\"1mV\" is not a number of volts, such as 0.001 or 0.001V"},
      {"sine(1, 2kHz)", "\"2kHz\" is not a number of hertz, such as 440 or 440Hz"},
      {"const(1), sine(1, 1) for 1s", "only the last segment"},
      {"ramp(0, 1)", "a ramp needs a duration"},
      {"sine(1, -2)", "cannot be negative"},
      {"const 3", "expected SHAPE(ARGUMENTS)"},
  };
  for (const Case& c : cases) {
    try {
      parseSignalSpec(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.text;
    }
  }
}

TEST(Signal, StateChangesAreOnePerStretch) {
  const Signal signal(parseSignalSpec(
                          "const(1) for 100smp, const(1) for 50smp, const(2) for 50smp, "
                          "sine(1, 100) for 100smp, ramp(0, 1) for 100smp, const(0)"),
                      44100);
  EXPECT_EQ(signal.initialState(), PinState::Static);
  std::vector<std::pair<std::int64_t, std::int32_t>> changes;
  for (StreamChange c = signal.nextChange(0); c.clock != StreamChange::Never;
       c = signal.nextChange(c.clock)) {
    changes.emplace_back(c.clock, c.state);
  }
  // The same constant twice is no change; a jump between constants is one.
  EXPECT_THAT(changes,
              ::testing::ElementsAre(std::pair<std::int64_t, std::int32_t>{150, PinState::OneShot},
                                     std::pair<std::int64_t, std::int32_t>{200,
                                                                           PinState::Streaming},
                                     std::pair<std::int64_t, std::int32_t>{400, PinState::Static}));
  EXPECT_EQ(signal.length(), 400);
}

TEST(Signal, RendersSampleUnitsOfTenVolts) {
  const Signal signal(
      parseSignalSpec("const(2.5) for 10smp, square(1, 11025, 1) for 8smp, ramp(0, 4) for 4smp"),
      44100);
  float x[26];
  signal.render(0, x, 26);
  EXPECT_EQ(x[0], 0.25f);
  EXPECT_EQ(x[9], 0.25f);
  // 11025 Hz at 44100 Hz: two samples high, two low.
  EXPECT_EQ(x[10], 0.2f);
  EXPECT_EQ(x[11], 0.2f);
  EXPECT_EQ(x[12], 0.0f);
  EXPECT_EQ(x[14], 0.2f);
  EXPECT_FLOAT_EQ(x[18], 0.0f);
  EXPECT_FLOAT_EQ(x[19], 0.1f);
  EXPECT_FLOAT_EQ(x[21], 0.3f);
  EXPECT_FLOAT_EQ(x[22], 0.4f);  // the last ramp holds its end
  EXPECT_FLOAT_EQ(x[25], 0.4f);
  for (int i = 0; i < 26; ++i) EXPECT_NEAR(signal.voltsAt(i), x[i] * 10.0, 1e-5) << i;
  // Rendering in pieces gives the same samples as at once.
  float pieces[26];
  signal.render(0, pieces, 7);
  signal.render(7, pieces + 7, 19);
  EXPECT_EQ(std::memcmp(x, pieces, sizeof x), 0);
}

// The samples of the formula each shape is defined by, one at a time.
float exactSample(const Segment& s, double rate, std::int64_t n, std::int64_t length) {
  const double t = static_cast<double>(n) / rate;
  switch (s.shape) {
    case Shape::Sine:
      return static_cast<float>((s.c + s.a * std::sin(2.0 * std::numbers::pi * s.b * t)) / 10.0);
    case Shape::Square: {
      const double phase = s.b * t - std::floor(s.b * t);
      return static_cast<float>((s.c + (phase < 0.5 ? s.a : -s.a)) / 10.0);
    }
    case Shape::Ramp:
      return static_cast<float>(
          (s.a + (s.b - s.a) * static_cast<double>(n) / static_cast<double>(length)) / 10.0);
    default:
      return static_cast<float>(s.a / 10.0);
  }
}

// Rendered block by block of any size, from any clock up to hours in, every shape gives the
// samples of its formula: squares and ramps exactly, sines to the float but for roundings one
// step off (or as near 0 as the formula's own error there). Those grow with the phase, which
// the formula itself holds less exactly the larger it is: rare at 3 Hz an hour in, a few in a
// hundred where the phase runs into millions of radians.
TEST(Signal, BlocksOfEveryShapeGiveTheFormulasSamplesAtAnyClock) {
  const std::int64_t hour = 3600 * 44100;
  struct Case {
    Segment segment;
    double rate;
    std::int64_t from;
    std::int32_t mostDifferingIn1000 = 1;
  };
  const std::vector<Case> cases = {
      {Segment::sine(5.0, 3.0, 0.0), 44100, 0},
      {Segment::sine(5.0, 3.0, 0.0), 44100, hour},
      {Segment::sine(2.0, 1000.0, 1.5), 48000, hour - 700, 80},
      {Segment::sine(9.0, 0.001, 0.0), 1, 7 * hour, 30},
      {Segment::sine(4.0, 10000.0, 0.0), 44100, 12345, 5},
      {Segment::square(2.5, 3.0, 2.5), 44100, hour},
      {Segment::square(1.0, 11025.0, 0.0), 44100, 3},
      {Segment::square(1.0, 7.3, -1.0), 96000, 5 * hour + 17},
      {Segment::square(1.0, 30000.0, 0.0), 44100, 100},  // several half cycles a sample
      {Segment::square(1.0, 0.5, 0.0), 2, 0},
      {Segment::ramp(-5.0, 5.0, Duration{2.0 * 3600.0, false}), 44100, hour - 2000},
  };
  constexpr std::int32_t Length = 20000;
  for (const Case& c : cases) {
    const Signal signal({c.segment}, c.rate);
    const std::int64_t rampLength = c.segment.duration ? c.segment.duration->samplesAt(c.rate) : 0;
    std::vector<float> whole(Length);
    signal.render(c.from, whole.data(), Length);
    std::int64_t differing = 0;
    for (std::int32_t i = 0; i < Length; ++i) {
      const float exact = exactSample(c.segment, c.rate, c.from + i, rampLength);
      if (whole[static_cast<std::size_t>(i)] == exact) continue;
      ++differing;
      EXPECT_EQ(c.segment.shape, Shape::Sine) << signal.describe() << " at " << c.from + i;
      const float rendered = whole[static_cast<std::size_t>(i)];
      EXPECT_TRUE(std::nextafter(exact, rendered) == rendered ||
                  std::fabs(rendered - exact) < 1e-9f)
          << signal.describe() << " at " << c.from + i << ": " << rendered << " for " << exact;
    }
    EXPECT_LE(differing, Length / 1000 * c.mostDifferingIn1000) << signal.describe();
    for (const std::int32_t block : {1, 64, 100, 511, 4096}) {
      std::vector<float> blocks(Length);
      for (std::int32_t at = 0; at < Length; at += block) {
        signal.render(c.from + at, blocks.data() + at, std::min(block, Length - at));
      }
      EXPECT_EQ(blocks, whole) << signal.describe() << " in blocks of " << block;
    }
    for (std::int32_t i = 0; i < Length; i += 997) {
      EXPECT_EQ(static_cast<float>(signal.voltsAt(c.from + i) / 10.0),
                whole[static_cast<std::size_t>(i)])
          << signal.describe() << " at " << c.from + i;
    }
  }
}

TEST(Signal, RecordedSamplesAreConstantWhereTheyRepeatLongEnough) {
  auto data = std::make_shared<std::vector<float>>();
  for (int i = 0; i < 100; ++i) data->push_back(static_cast<float>(i) * 0.001f);  // changing
  data->insert(data->end(), Signal::MinConstantRun, 0.3f);                        // constant
  data->insert(data->end(), Signal::MinConstantRun - 1, 0.1f);  // too short: changing
  for (int i = 0; i < 10; ++i) data->push_back(static_cast<float>(i) * 0.01f);
  const Signal signal({Segment::recorded(data, "test")}, 44100);
  EXPECT_EQ(signal.initialState(), PinState::Streaming);
  const std::int64_t constantFrom = 100;
  const std::int64_t changingFrom = 100 + Signal::MinConstantRun;
  const std::int64_t end = static_cast<std::int64_t>(data->size());
  std::vector<std::pair<std::int64_t, std::int32_t>> changes;
  for (StreamChange c = signal.nextChange(0); c.clock != StreamChange::Never;
       c = signal.nextChange(c.clock)) {
    changes.emplace_back(c.clock, c.state);
  }
  EXPECT_THAT(changes, ::testing::ElementsAre(
                           std::pair<std::int64_t, std::int32_t>{constantFrom, PinState::Static},
                           std::pair<std::int64_t, std::int32_t>{changingFrom, PinState::Streaming},
                           std::pair<std::int64_t, std::int32_t>{end - 1, PinState::Static}));
  std::vector<float> x(data->size() + 5);
  signal.render(0, x.data(), static_cast<std::int32_t>(x.size()));
  for (std::size_t i = 0; i < data->size(); ++i) EXPECT_EQ(x[i], (*data)[i]) << i;
  EXPECT_EQ(x.back(), data->back());  // holds after the end
}

// Alternating constants of 0.1 s each: every change lies at the rounded time of its boundary,
// n * 0.1 s, not at a sum of segments rounded one by one; the demo lasts its four seconds.
TEST(SignalBoundaries, LieAtTheRoundedCumulativeTime) {
  for (const double rate : {11025.0, 44100.0, 48000.0, 8000.0, 15.0}) {
    std::vector<Segment> segments;
    for (int i = 0; i < 40; ++i) segments.push_back(Segment::constant(i % 2, Duration{0.1, false}));
    const Signal signal(segments, rate);
    ASSERT_EQ(signal.changes().size(), 39u) << rate;
    for (std::size_t n = 1; n <= signal.changes().size(); ++n) {
      EXPECT_EQ(signal.changes()[n - 1].clock, std::llround(static_cast<double>(n) * (0.1 * rate)))
          << rate << " Hz, boundary " << n;
    }
    EXPECT_EQ(signal.length(), std::llround(4.0 * rate)) << rate;
    EXPECT_EQ(Signal(demoSignal(), rate).length(), std::llround(4.0 * rate)) << rate;
  }
  // Lengths in samples count exactly, mixed with lengths in seconds.
  const Signal mixed({Segment::constant(1, Duration{0.25, false}),
                      Segment::constant(0, Duration{3, true}),
                      Segment::constant(1, Duration{0.25, false}), Segment::constant(0)},
                     10.0);
  ASSERT_EQ(mixed.changes().size(), 3u);
  EXPECT_EQ(mixed.changes()[0].clock, 3);  // 2.5 samples, rounded
  EXPECT_EQ(mixed.changes()[1].clock, 6);  // 5.5
  EXPECT_EQ(mixed.changes()[2].clock, 8);  // 7.5
}

TEST(DemoSignal, CrossesTheDefaultThresholdWhileStreamingAndWhileConstant) {
  const Signal demo(demoSignal(), 44100);
  EXPECT_EQ(demo.length(), 4 * 44100);
  // For changing and for constant stretches: whether they were seen at 0 V and above it.
  bool atThreshold[2] = {false, false};
  bool above[2] = {false, false};
  std::int32_t state = demo.initialState();
  StreamChange next = demo.nextChange(0);
  for (std::int64_t t = 0; t < demo.length(); ++t) {
    if (t == next.clock) {
      state = next.state;
      next = demo.nextChange(t);
    }
    const int streaming = state == PinState::Streaming ? 1 : 0;
    atThreshold[streaming] = atThreshold[streaming] || demo.voltsAt(t) == 0.0;
    above[streaming] = above[streaming] || demo.voltsAt(t) > 0.0;
  }
  EXPECT_TRUE(atThreshold[0] && atThreshold[1] && above[0] && above[1]);
}

}  // namespace
}  // namespace vxhost
