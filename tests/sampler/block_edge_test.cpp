// Process routines handed blocks a host should not send: a negative offset or count, or no
// buffer. Each such block holds no samples. And a count of samples that would outgrow 32 bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "host/host_opcodes.h"
#include "sampler_probe.h"

namespace vorlanx::test {
namespace {

struct RoutineCase {
  const char* name;
  std::int16_t method;
  std::int32_t voltsState;
  ProcessRoutine routine;
  ProcessRoutine routineAfter;  // what the routine selects after any block
  bool sleepsOnAnyBlock;        // settleStart ends on its first block, samples or not
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

const RoutineCase routineCases[] = {
    {"CaptureStart", Method::Start, PinState::Streaming, Routines::captureStart, Routines::idle,
     false},
    {"TrackEnd", Method::End, PinState::Streaming, Routines::trackEnd, Routines::trackEnd, false},
    {"CaptureStartTrackEnd", Method::StartEnd, PinState::Streaming,
     Routines::captureStartTrackEnd, Routines::trackEnd, false},
    {"Accumulate", Method::All, PinState::Streaming, Routines::accumulate, Routines::accumulate,
     false},
    {"SettleStart", Method::Start, PinState::Static, Routines::settleStart, Routines::settleStart,
     true},
    {"SettleEnd", Method::End, PinState::Static, Routines::settleEnd, Routines::settleEnd, false},
    {"SettleStartEnd", Method::StartEnd, PinState::Static, Routines::settleStartEnd,
     Routines::settleStartEnd, false},
    {"SettleAccumulate", Method::All, PinState::Static, Routines::settleAccumulate,
     Routines::settleAccumulate, false},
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

class SamplerBadBlock
    : public ::testing::TestWithParam<std::tuple<RoutineCase, BadBlock>> {};

TEST_P(SamplerBadBlock, HoldsNoSamples) {
  const auto& [routine, block] = GetParam();
  DrivingHost host;
  host.open();
  host.signal = [](std::int32_t) { return 0.5f; };
  host.setVariable(TablePin::SamplingMethod, routine.method);
  host.deliverNow(TablePin::Volts, routine.voltsState);
  ASSERT_EQ(host.descriptor()->currentProcess, routine.routine);

  ThresholdSampler& sampler = samplerOf(host);
  sampler.startSample = 0.125f;
  sampler.endSample = 0.375f;
  sampler.sampleSum = 3.0f;
  sampler.sampleCount = 6;
  const std::int32_t countdown = sampler.settleCountdown;
  if (block.nullBuffer) *static_cast<float**>(host.variable(TablePin::Volts)) = nullptr;
  host.processRaw(block.offset, block.count);

  EXPECT_EQ(sampler.startSample, 0.125f);
  EXPECT_EQ(sampler.endSample, 0.375f);
  EXPECT_EQ(sampler.sampleSum, 3.0f);
  EXPECT_EQ(sampler.sampleCount, 6);
  EXPECT_EQ(sampler.settleCountdown, countdown);
  EXPECT_EQ(host.descriptor()->currentProcess, routine.routineAfter);
  EXPECT_EQ(host.sleepRequests().size(), routine.sleepsOnAnyBlock ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Routines, SamplerBadBlock,
                         ::testing::Combine(::testing::ValuesIn(routineCases),
                                            ::testing::ValuesIn(badBlocks)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

class SamplerSampleCount : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SamplerSampleCount, SaturatesAtTheLargestCount) {
  DrivingHost host;
  host.open();
  host.signal = [](std::int32_t) { return 0.5f; };
  host.setVariable(TablePin::SamplingMethod, Method::All);
  host.deliverNow(TablePin::Volts, GetParam());
  ThresholdSampler& sampler = samplerOf(host);
  sampler.sampleCount = std::numeric_limits<std::int32_t>::max() - 10;
  host.runBlocks(1);
  EXPECT_EQ(sampler.sampleCount, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sampler.sampleSum, 32.0f);
}

INSTANTIATE_TEST_SUITE_P(Routines, SamplerSampleCount,
                         ::testing::Values(PinState::Streaming, PinState::Static),
                         [](const auto& info) {
                           return info.param == PinState::Streaming ? std::string("Accumulate")
                                                                    : std::string("SettleAccumulate");
                         });

}  // namespace
}  // namespace vorlanx::test
