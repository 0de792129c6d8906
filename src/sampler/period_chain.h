#pragma once
// The chain of period calls the sampler queues for itself, as a decision with no host calls of
// its own: the sampler asks it what to queue and how to answer a delivered call, and makes the
// host calls.
//
// The chain has at most one call pending. Its calls are due on a grid: anchor + floor(k * Q) for
// k = 1, 2, ..., where Q is the period in samples (host rate / periods per second, in double) and
// the anchor is the clock at which the chain started or a new rate took effect. Rounding each
// period on its own would add up: 450 periods a second at 8 kHz would run at 470.6.
//
// The chain is keyed on the host's clock at delivery, never on the time word a delivered call
// carries: hosts deliver delayed calls late, twice, at the start of the block that holds their
// time (up to a block early), or with the word replaced by the clock of delivery. A call that
// comes when none is pending, or a second time at the clock the chain last acted at, or long
// before the due clock, is left over from an earlier chain or a repeat, and is ignored.

#include <cstdint>
#include <optional>

namespace vorlanx {

class PeriodChain {
 public:
  // The answer to a delivered call.
  enum class Answer : std::uint8_t {
    Ignore,  // not the chain's call, or not yet: nothing is done
    Judge,   // the chain's call, due: judge; the chain has no call pending until one is queued
    PutOff,  // the chain's call, up to a block early: queue it again at `clock`
  };
  struct Decision {
    Answer answer = Answer::Ignore;
    std::int32_t clock = 0;
  };

  // What a restart that finds the input streaming does with the chain.
  enum class Resumption : std::uint8_t {
    Start,     // no call pending: a new chain starts, its first call due at `clock`
    Continue,  // the pending call continues the chain; nothing is queued
    Requeue,   // the pending call continues the chain, queued again at `clock` (see below)
    JudgeNow,  // the pending call was due now: judge at once, then queue the next
  };
  struct Restart {
    Resumption resumption = Resumption::Start;
    std::int32_t clock = 0;
  };

  // The furthest a call delivered early is put off. Hosts announce blocks of any size; one
  // announcing a billion samples and rounding call times to far shorter blocks would otherwise
  // hold back every judgement by that billion.
  static constexpr std::int32_t LongestPutOff = std::int32_t{1} << 20;

  // The period, host rate / periods per second samples, kept within [1, 2^31 - 1]: a period of 0
  // or less would queue the next call at or before the clock it is queued at. Applies to the next
  // chain; a pending call keeps its time.
  void setPeriod(double hostRate, double periodsPerSecond) noexcept;
  // A new period while the chain runs. When one new period from now ends before the pending call,
  // the chain starts afresh now, and the clock of its first call is returned: left to the pending
  // call, a change from 0.01 Hz to 40 Hz would wait up to 100 s for its first judgement. Otherwise
  // the pending call keeps its time and the new grid is anchored at its due clock.
  std::optional<std::int32_t> changePeriod(std::int32_t now, double hostRate,
                                           double periodsPerSecond, std::int32_t block) noexcept;

  // The input turned streaming at `now`.
  Restart restartStreaming(std::int32_t now, std::int32_t block) noexcept;
  // A period call delivered at `now`, with `block` the block size the host announces.
  Decision delivered(std::int32_t now, std::int32_t block) noexcept;
  // After a judgement while the input streams: the next call's clock, the first grid point after
  // now (a host that delivered later than a period skips the points it let pass).
  std::int32_t queueNext(std::int32_t now, std::int32_t block) noexcept;
  // The instance asks to sleep: a host may drop the pending call, as some drop the calls of a
  // sleeping instance.
  void mayBeDropped() noexcept;

  bool pending() const noexcept { return pending_; }
  std::int32_t due() const noexcept { return due_; }

 private:
  // floor(k * Q), the offset from the anchor of the k-th call.
  double offsetOf(double k) const noexcept;
  // Makes the call `ahead` samples from now, at `offset` from the anchor, the pending one.
  std::int32_t queue(std::int32_t now, std::int32_t block, double offset,
                     std::int32_t ahead) noexcept;

  // The period is numerator / denominator samples; the quotient is formed for every point of the
  // grid, so that a point that falls on a whole sample is not rounded below it.
  double numerator_ = 1.0;
  double denominator_ = 1.0;
  bool pending_ = false;
  // The anchor is where the grid's offsets count from; the chain keeps the pending call's offset
  // and clock, from which every later point follows.
  double periods_ = 0.0;          // k of the pending call
  double dueOffset_ = 0.0;        // floor(k * Q)
  std::int32_t due_ = 0;          // anchor + dueOffset_
  std::int32_t expectedAt_ = 0;   // where the pending call was last put off to, or its due clock
  std::int32_t queuedBlock_ = 1;  // the announced block when the pending call was queued
  std::int32_t actedAt_ = 0;      // the clock at which the chain last judged, queued or put off
  bool mayBeDropped_ = false;     // the instance asked to sleep since the pending call was queued
};

}  // namespace vorlanx
