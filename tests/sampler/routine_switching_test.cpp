// Which process routine runs, and when the host is told of a change (host opcode 22).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_probe.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx::test {
namespace {

// The routine the host ran for the first samples from a clock on.
ProcessRoutine routineRunAt(const SamplerHost& host, std::int32_t clock) {
  for (const ProcessCall& call : host.processCalls()) {
    // Only a call that begins exactly at the clock matches; one that merely spans it is passed
    // over, and the result is then null.
    if (call.clock == clock) return call.routine;
  }
  return nullptr;
}

// Takes the size of the call log at an earlier moment as firstCall, so only later notices are
// gathered. They keep their order and repeats, so a needless second notice shows up as an extra
// entry.
std::vector<ProcessRoutine> routineChangesSince(const SamplerHost& host, std::size_t firstCall) {
  std::vector<ProcessRoutine> changes;
  const auto& calls = host.calls();
  for (std::size_t i = firstCall; i < calls.size(); ++i) {
    if (calls[i].opcode == DspHostOpcode::ProcessChanged) changes.push_back(*calls[i].routineSeen);
  }
  return changes;
}

// The settle routine is expected for both Static and OneShot, the streaming one for Streaming
// alone.
struct MethodRoutines {
  const char* name;
  std::int16_t method;
  ProcessRoutine streaming;
  ProcessRoutine settle;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MethodRoutines& c, std::ostream* os) { *os << c.name; }

class SamplerRoutineChoice : public ::testing::TestWithParam<MethodRoutines> {};

TEST_P(SamplerRoutineChoice, RestartSelectsTheMethodsRoutine) {
  for (std::int32_t state : {PinState::Streaming, PinState::Static, PinState::OneShot}) {
    SCOPED_TRACE("Volts state " + std::to_string(state));
    // A fresh host for each state, so that no routine selected in the previous round can satisfy
    // the check.
    SamplerHost host;
    host.open();
    host.setVariable(TablePin::SamplingMethod, GetParam().method);
    host.changePin(TablePin::Volts, state, std::nullopt, 10);
    host.runBlocks(1);
    // The event at 10 falls inside the first block of 64, so the lookup needs a process call that
    // starts at 10, after the change.
    EXPECT_EQ(routineRunAt(host, 10),
              state == PinState::Streaming ? GetParam().streaming : GetParam().settle);
  }
}

// Methods 4, 7 and -1 lie outside the four named ones and are expected to behave as All.
INSTANTIATE_TEST_SUITE_P(
    Methods, SamplerRoutineChoice,
    ::testing::Values(
        MethodRoutines{"Start", Method::Start, Routines::captureStart, Routines::settleStart},
        MethodRoutines{"End", Method::End, Routines::trackEnd, Routines::settleEnd},
        MethodRoutines{"StartEnd", Method::StartEnd, Routines::captureStartTrackEnd,
                       Routines::settleStartEnd},
        MethodRoutines{"All", Method::All, Routines::accumulate, Routines::settleAccumulate},
        MethodRoutines{"Method4", 4, Routines::accumulate, Routines::settleAccumulate},
        MethodRoutines{"Method7", 7, Routines::accumulate, Routines::settleAccumulate},
        MethodRoutines{"MethodMinus1", -1, Routines::accumulate, Routines::settleAccumulate}),
    [](const auto& info) { return std::string(info.param.name); });

struct StreamingChanges {
  const char* name;
  std::int16_t method;
  std::vector<ProcessRoutine> changes;  // opcode-22 routines over the first three periods
};

void PrintTo(const StreamingChanges& c, std::ostream* os) { *os << c.name; }

class SamplerStreamingChanges : public ::testing::TestWithParam<StreamingChanges> {};

TEST_P(SamplerStreamingChanges, HostIsToldOnlyOfRealChanges) {
  SamplerHost host;
  host.open();
  // Taken after open, so that a selection made while opening is not counted as a change.
  const std::size_t afterOpen = host.calls().size();
  startStreaming(host, GetParam().method, 100.0f);  // calls at 441, 882; blocks of 64
  // Periods begin at 0, 441 and 882, so this reaches the start of the third one.
  host.runThrough(882);
  EXPECT_EQ(routineChangesSince(host, afterOpen), GetParam().changes);
  // The descriptor holds whatever was selected last.
  const auto& changes = GetParam().changes;
  // With no change recorded, the routine must still be the trackEnd that open selected.
  EXPECT_EQ(host.descriptor()->currentProcess,
            changes.empty() ? Routines::trackEnd : changes.back());
}

const ProcessRoutine cS = Routines::captureStart;
const ProcessRoutine cSTE = Routines::captureStartTrackEnd;

// Start and StartEnd switch twice in each period, giving six entries for three periods; the last
// entry needs the first samples from 882 to have been processed. All keeps one routine across
// periods, so it is announced once.
INSTANTIATE_TEST_SUITE_P(
    Methods, SamplerStreamingChanges,
    ::testing::Values(
        // captureStart reads the first block of a period and hands over to idleRoutine.
        StreamingChanges{"Start",
                         Method::Start,
                         {cS, Routines::idle, cS, Routines::idle, cS, Routines::idle}},
        // trackEnd is selected from open on.
        StreamingChanges{"End", Method::End, {}},
        StreamingChanges{"StartEnd",
                         Method::StartEnd,
                         {cSTE, Routines::trackEnd, cSTE, Routines::trackEnd, cSTE,
                          Routines::trackEnd}},
        StreamingChanges{"All", Method::All, {Routines::accumulate}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SamplerRoutineChoice, CaptureStartReadsOneBlockPerPeriod) {
  SamplerHost host;
  host.open();
  startStreaming(host, Method::Start, 100.0f);
  host.runThrough(1323);
  std::vector<std::int32_t> captures;
  for (const ProcessCall& call : host.processCalls()) {
    // A capture that lasted longer than one process call would add its next clock to the list. The
    // one at 441, for example, would be followed by 448, the next multiple of 64.
    if (call.routine == Routines::captureStart) captures.push_back(call.clock);
  }
  // The first samples of each period: from the start of streaming and from each call on.
  EXPECT_EQ(captures, (std::vector<std::int32_t>{0, 441, 882, 1323}));
}

// Turns the input static at 10 and then changes the method at 20 and 30, all within one block.
// Since the input stays static, each method change must pick a settle routine, and each switch
// must be announced separately.
TEST(SamplerRoutineChoice, SettleEndAndSettleStartEndAreDistinctRoutines) {
  SamplerHost host;
  host.open();
  const std::size_t afterOpen = host.calls().size();
  host.setVariable(TablePin::SamplingMethod, Method::End);
  host.changePin(TablePin::Volts, PinState::Static, std::nullopt, 10);
  host.setProperty(TablePin::SamplingMethod, Method::StartEnd, 20);
  host.setProperty(TablePin::SamplingMethod, Method::End, 30);
  host.runBlocks(1);
  EXPECT_EQ(routineChangesSince(host, afterOpen),
            (std::vector<ProcessRoutine>{Routines::settleEnd, Routines::settleStartEnd,
                                         Routines::settleEnd}));
  // Routines are compared by address. If both names shared one address, switching between them
  // could not be seen as a change, and the list above could not tell them apart.
  EXPECT_NE(Routines::settleEnd, Routines::settleStartEnd);
}

}  // namespace
}  // namespace vorlanx::test
