// The chain's rule on its own, one hand-computed row per situation: what it answers to a streaming
// restart, a delivered call, a new rate and a sleep request, at which clock it queues, and what it
// has pending afterwards. A period of 441 samples (100 Hz at 44.1 kHz) and blocks of 64 unless a
// row says otherwise.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "sampler/period_chain.h"

namespace vorlanx {
namespace {

// Runs each row as a script of steps against a fresh PeriodChain, with no host involved. State
// carries over from step to step, so the order within a row matters: a QueueNext step comes after
// a Deliver answered Judge or a Stream answered JudgeNow. Each answer is translated into one Says
// value and one clock, and both are compared after every step; what the chain has pending is
// checked once, after the last step.
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// Sleep maps to mayBeDropped, which takes no clock, so the clock in a Sleep step only places it in
// the row's timeline and the failure trace.
enum class Op { Stream, Deliver, QueueNext, Sleep, Rate };

// What a step answers: the chain's answer, and the clock it gives (where to queue), if any.
enum class Says { Start, Continue, Requeue, JudgeNow, Ignore, Judge, PutOff, Queue, Nothing };

// The clock is compared on every step, so it must stay 0 where the answer gives none: Continue,
// JudgeNow, Ignore, Judge and Nothing.
struct Step {
  Op op;
  std::int32_t now;
  Says says;
  std::int32_t clock = 0;
  double rate = 100.0;  // Rate: the new periods per second
  std::int32_t block = 64;
};

// The host rate is fixed for a whole row; a Rate step changes only the periods per second.
struct Row {
  const char* name;
  std::vector<Step> steps;
  bool pending;
  // The grid clock of the pending call, which a put-off does not move: a call due at 441 and put
  // off to 464 still has 441 here. It is compared only when pending is true.
  std::int32_t due = 0;
  double hostRate = 44100.0;
  double rate = 100.0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// There is no default case, so a compiler can warn when an enumerator is added without a mapping.
// The return after the switch covers values outside the enumeration.
Says says(PeriodChain::Resumption r) {
  switch (r) {
    case PeriodChain::Resumption::Start:
      return Says::Start;
    case PeriodChain::Resumption::Continue:
      return Says::Continue;
    case PeriodChain::Resumption::Requeue:
      return Says::Requeue;
    case PeriodChain::Resumption::JudgeNow:
      return Says::JudgeNow;
  }
  return Says::Nothing;
}

Says says(PeriodChain::Answer a) {
  switch (a) {
    case PeriodChain::Answer::Ignore:
      return Says::Ignore;
    case PeriodChain::Answer::Judge:
      return Says::Judge;
    case PeriodChain::Answer::PutOff:
      return Says::PutOff;
  }
  return Says::Nothing;
}

// Clocks are the chain's start plus a multiple of the exact period, rounded down. At 400 Hz a
// period is 110.25 samples, so a change at 100 ends at 210, before the pending 441, and restarts
// the chain. At 40 Hz it is 1102.5: from 100 that ends after 441, so the pending call stands and
// the next is 441 + 1102.5, rounded down to 1543. A call at 400 is 41 samples early, within a
// block of 64, and moves to 464; one at 300 is 141 early and is ignored.
const Row rows[] = {
    {"NothingPendingIgnoresACall", {{Op::Deliver, 100, Says::Ignore}}, false},
    {"StreamingStartsAChainOnePeriodAhead", {{Op::Stream, 1000, Says::Start, 1441}}, true, 1441},
    {"OnTimeJudgesAndQueuesTheNext",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Deliver, 441, Says::Judge},
      {Op::QueueNext, 441, Says::Queue, 882}},
     true,
     882},
    {"LateJudgesAndKeepsTheGrid",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Deliver, 500, Says::Judge},
      {Op::QueueNext, 500, Says::Queue, 882}},
     true,
     882},
    {"LaterThanAPeriodSkipsThePointsLetPass",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Deliver, 1000, Says::Judge},
      {Op::QueueNext, 1000, Says::Queue, 1323}},
     true,
     1323},
    {"ASecondDeliveryAtTheClockActedAtIsIgnored",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Deliver, 441, Says::Judge},
      {Op::QueueNext, 441, Says::Queue, 882},
      {Op::Deliver, 441, Says::Ignore}},
     true,
     882},
    {"UpToABlockEarlyIsPutOffByABlock",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Deliver, 400, Says::PutOff, 464},
      {Op::Deliver, 464, Says::Judge}},
     false},
    {"EarlierThanABlockIsACallOfAnotherChain",
     {{Op::Stream, 0, Says::Start, 441}, {Op::Deliver, 300, Says::Ignore}},
     true,
     441},
    // A period of 4,410,000 samples and blocks of 2^21: 1.5 million samples early is within a
    // block but beyond the longest put-off of 2^20, so the call goes to its due clock.
    {"EarlierThanTheLongestPutOffGoesToTheDueClock",
     {{Op::Stream, 0, Says::Start, 4410000, 100.0, 1 << 21},
      {Op::Deliver, 2910000, Says::PutOff, 4410000, 100.0, 1 << 21},
      {Op::Deliver, 4410000, Says::Judge, 0, 100.0, 1 << 21}},
     false,
     0,
     44100.0,
     0.01},
    // 17.78 samples a period: the points fall at 17, 35, 53, ... and the ninth at 160 exactly.
    {"FractionalPeriodsRoundDownPointByPoint",
     {{Op::Stream, 0, Says::Start, 17},
      {Op::Deliver, 17, Says::Judge},
      {Op::QueueNext, 17, Says::Queue, 35},
      {Op::Deliver, 35, Says::Judge},
      {Op::QueueNext, 35, Says::Queue, 53},
      {Op::Deliver, 159, Says::Judge},
      {Op::QueueNext, 159, Says::Queue, 160}},
     true,
     160,
     8000.0,
     450.0},
    {"AFasterRateWhosePeriodEndsFirstStartsAfresh",
     {{Op::Stream, 0, Says::Start, 441}, {Op::Rate, 100, Says::Queue, 210, 400.0}},
     true,
     210},
    {"ASlowerRateRunsFromThePendingCall",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Rate, 100, Says::Nothing, 0, 40.0},
      {Op::Deliver, 441, Says::Judge},
      {Op::QueueNext, 441, Says::Queue, 1543}},
     true,
     1543},
    {"AFasterRateEndingAfterThePendingCallRunsFromIt",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Rate, 400, Says::Nothing, 0, 120.0},
      {Op::Deliver, 441, Says::Judge},
      {Op::QueueNext, 441, Says::Queue, 808}},
     true,
     808},
    {"ARateWithNothingPendingAppliesToTheNextChain",
     {{Op::Rate, 100, Says::Nothing, 0, 400.0}, {Op::Stream, 200, Says::Start, 310}},
     true,
     310},
    {"StreamingAgainWhileACallIsPendingContinuesTheChain",
     {{Op::Stream, 0, Says::Start, 441}, {Op::Stream, 200, Says::Continue}},
     true,
     441},
    {"StreamingAgainAfterASleepQueuesThePendingCallAgain",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Sleep, 100, Says::Nothing},
      {Op::Stream, 200, Says::Requeue, 441},
      {Op::Deliver, 441, Says::Judge},
      {Op::QueueNext, 441, Says::Queue, 882},
      {Op::Deliver, 441, Says::Ignore}},
     true,
     882},
    {"StreamingAgainAfterASleepAtTheDueClockJudgesAtOnce",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Sleep, 100, Says::Nothing},
      {Op::Stream, 441, Says::JudgeNow},
      {Op::QueueNext, 441, Says::Queue, 882},
      {Op::Deliver, 441, Says::Ignore}},
     true,
     882},
    {"StreamingAgainAfterASleepPastTheDueClockStartsAfresh",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Sleep, 100, Says::Nothing},
      {Op::Stream, 600, Says::Start, 1041}},
     true,
     1041},
    {"APutOffCallIsQueuedAgainWhereItWasPutOff",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Deliver, 400, Says::PutOff, 464},
      {Op::Sleep, 420, Says::Nothing},
      {Op::Stream, 430, Says::Requeue, 464}},
     true,
     441},
    // Delivered to an instance that asked to sleep, the call is put off; a host that drops the
    // calls of a sleeping instance may drop that one too, so streaming again queues it once more.
    {"ACallPutOffWhileAsleepIsQueuedAgainOnStreaming",
     {{Op::Stream, 0, Says::Start, 441},
      {Op::Sleep, 380, Says::Nothing},
      {Op::Deliver, 400, Says::PutOff, 464},
      {Op::Stream, 430, Says::Requeue, 464}},
     true,
     441},
    {"TheClockWraps",
     {{Op::Stream, Int32Max - 40, Says::Start, Int32Min + 400}},
     true,
     Int32Min + 400},
    {"APeriodBelowOneSampleIsOne", {{Op::Stream, 0, Says::Start, 1}}, true, 1, 100.0, 400.0},
    {"APeriodBeyondTheClocksRangeIsItsLargestCount",
     {{Op::Stream, 64, Says::Start, Int32Min + 63}},
     true,
     Int32Min + 63,
     1.0e6,
     0.0001},
};

class PeriodChainRule : public ::testing::TestWithParam<Row> {};

TEST_P(PeriodChainRule, AnswersAndQueuesAsComputed) {
  const Row& row = GetParam();
  PeriodChain chain;
  // The starting period is set while nothing is pending. Later changes go through changePeriod,
  // which may have to restart a running chain.
  chain.setPeriod(row.hostRate, row.rate);
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    // The expectations below do not stop the loop, so this trace tells which step of the row a
    // failure belongs to.
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.now));
    Says said = Says::Nothing;
    std::int32_t clock = 0;
    switch (step.op) {
      case Op::Stream: {
        const PeriodChain::Restart r = chain.restartStreaming(step.now, step.block);
        said = says(r.resumption);
        // For Continue and JudgeNow the clock stays 0, so the comparison does not depend on what
        // the chain left in that field.
        if (said == Says::Start || said == Says::Requeue) clock = r.clock;
        break;
      }
      case Op::Deliver: {
        const PeriodChain::Decision d = chain.delivered(step.now, step.block);
        said = says(d.answer);
        if (said == Says::PutOff) clock = d.clock;
        break;
      }
      case Op::QueueNext:
        // queueNext returns only a clock, so the answer is filled in here and the clock alone is
        // what such a step tests.
        said = Says::Queue;
        clock = chain.queueNext(step.now, step.block);
        break;
      case Op::Sleep:
        chain.mayBeDropped();
        break;
      case Op::Rate:
        // An empty result means no new call is to be queued, either because the pending one stands
        // or because no chain is running; the step then reads as Nothing with clock 0.
        if (const auto restarted =
                chain.changePeriod(step.now, row.hostRate, step.rate, step.block)) {
          said = Says::Queue;
          clock = *restarted;
        }
        break;
    }
    EXPECT_EQ(said, step.says);
    EXPECT_EQ(clock, step.clock);
  }
  EXPECT_EQ(chain.pending(), row.pending);
  // A row may end with nothing pending, as when a call was judged and no QueueNext step followed;
  // the due clock is not read then.
  if (row.pending) {
    EXPECT_EQ(chain.due(), row.due);
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PeriodChainRule, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlanx
