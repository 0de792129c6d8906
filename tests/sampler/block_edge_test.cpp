// Process routines handed blocks a host should not send: a negative offset or count, or no
// buffer. Each such block holds no samples. And a count of samples that would outgrow 32 bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

struct RoutineCase {
  const char* name;
  std::int16_t method;
  std::int32_t voltsState;
  ProcessRoutine routine;
  ProcessRoutine routineAfter;  // what the routine selects after any block
  bool sleepsOnAnyBlock;        // settleStart ends on its first block, samples or not
  // Streaming: what the first period call judges when the bad block held no samples. The input
  // holds 0.5 (5 V); the restart found the silence the host's buffer holds before the first block.
  float voltsAtFirstCall;
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

const RoutineCase routineCases[] = {
    // The bad block was captureStart's turn: the period keeps the restart's silence as its start.
    {"CaptureStart", Method::Start, PinState::Streaming, Routines::captureStart, Routines::idle,
     false, 0.0f},
    {"TrackEnd", Method::End, PinState::Streaming, Routines::trackEnd, Routines::trackEnd, false,
     5.0f},
    {"CaptureStartTrackEnd", Method::StartEnd, PinState::Streaming, Routines::captureStartTrackEnd,
     Routines::trackEnd, false, 2.5f},
    // 64 samples of 0.5 and no more counted.
    {"Accumulate", Method::All, PinState::Streaming, Routines::accumulate, Routines::accumulate,
     false, 5.0f},
    {"SettleStart", Method::Start, PinState::Static, Routines::settleStart, Routines::settleStart,
     true, 0.0f},
    {"SettleEnd", Method::End, PinState::Static, Routines::settleEnd, Routines::settleEnd, false,
     0.0f},
    {"SettleStartEnd", Method::StartEnd, PinState::Static, Routines::settleStartEnd,
     Routines::settleStartEnd, false, 0.0f},
    {"SettleAccumulate", Method::All, PinState::Static, Routines::settleAccumulate,
     Routines::settleAccumulate, false, 0.0f},
};

struct BadBlock {
  const char* name;
  std::int32_t offset;
  std::int32_t count;
  bool nullBuffer;
};

void PrintTo(const BadBlock& b, std::ostream* os) { *os << b.name; }

const BadBlock badBlocks[] = {
    {"NegativeOffset", -1, 4, false},
    {"NegativeCount", 0, -4, false},
    {"BothNegative", -3, -3, false},
    {"HugeNegativeOffset", std::numeric_limits<std::int32_t>::min(), 64, false},
    {"NullBuffer", 0, 4, true},
};

class SamplerBadBlock : public ::testing::TestWithParam<std::tuple<RoutineCase, BadBlock>> {};

TEST_P(SamplerBadBlock, HoldsNoSamples) {
  const auto& [routine, block] = GetParam();
  SamplerHost host;
  host.open();
  host.signal = [](std::int32_t) { return 0.5f; };
  host.setVariable(TablePin::SamplingMethod, routine.method);
  host.deliverNow(TablePin::Volts, routine.voltsState);
  ASSERT_EQ(host.descriptor()->currentProcess, routine.routine);

  if (block.nullBuffer) *static_cast<float**>(host.variable(TablePin::Volts)) = nullptr;
  host.processRaw(block.offset, block.count);

  EXPECT_EQ(host.descriptor()->currentProcess, routine.routineAfter);
  EXPECT_EQ(host.sleepRequests().size(), routine.sleepsOnAnyBlock ? 1u : 0u);
  if (routine.voltsState == PinState::Streaming) {
    // Nothing read or counted: the first period call, a period (one second) on, judges the blocks
    // after the bad one alone.
    judgeAgainst(host, routine.voltsAtFirstCall);
    host.runThrough(44100);
    EXPECT_EQ(reportAt(host, 44100), 0);
  } else if (!routine.sleepsOnAnyBlock) {
    // Nothing counted down: the settle still ends with the first whole block.
    host.runBlocks(2);
    ASSERT_EQ(host.sleepRequests().size(), 1u);
    EXPECT_EQ(host.sleepRequests()[0].segmentEnd, 64);
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, SamplerBadBlock,
                         ::testing::Combine(::testing::ValuesIn(routineCases),
                                            ::testing::ValuesIn(badBlocks)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

class SamplerSampleCount : public ::testing::TestWithParam<std::int32_t> {};

// More samples than 32 bits count before a period call: the longest period (the lowest rate at a
// host rate of 10^6 Hz) with the calls delivered a block late. The count stops at the largest
// value, so the mean comes out a little above the held 5 V; a count that wrapped would make it
// negative. The host ignores the sleep request, so a settle goes on collecting as long; the call
// then judges the input as it stands.
TEST_P(SamplerSampleCount, SaturatesAtTheLargestCount) {
  constexpr std::int32_t Block = 1 << 22;
  constexpr std::int32_t Longest = std::numeric_limits<std::int32_t>::max();
  SamplerHost host({.sampleRate = 1.0e6f,
                    .blockSize = Block,
                    .sleepRule = vxhost::SleepRule::Ignore,
                    .callTiming = vxhost::CallTiming::OneBlockLate});
  host.open();
  host.level = 0.5f;
  host.setVariable(TablePin::SamplingMethod, Method::All);
  host.setProperty(TablePin::SampleRate, 0.0);
  // The first call, queued one period ahead, comes a block after that: Longest + Block samples
  // after the start. For the settle routine, the input turns static at once.
  host.changePin(TablePin::Volts, PinState::Streaming);
  if (GetParam() == PinState::Static) {
    host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 1);
  }
  const std::int32_t last = clockPlus(Block, Longest);
  const double samples = static_cast<double>(Longest) + Block;
  judgeAgainst(host, GetParam() == PinState::Static
                         ? 5.0f
                         : static_cast<float>(0.5 * samples * 10.0 / static_cast<double>(Longest)));
  host.runBlocks(515);
  ASSERT_EQ(host.clock(), clockPlus(0, std::int64_t{515} * Block));
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().clock, last);
  EXPECT_EQ(reports.back().value, 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, SamplerSampleCount,
                         ::testing::Values(PinState::Streaming, PinState::Static),
                         [](const auto& info) {
                           return info.param == PinState::Streaming
                                      ? std::string("Accumulate")
                                      : std::string("SettleAccumulate");
                         });

}  // namespace
}  // namespace vorlanx::test
