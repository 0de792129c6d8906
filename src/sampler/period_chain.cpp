#include "sampler/period_chain.h"

#include <algorithm>
#include <cmath>

#include "dsp/sample_clock.h"

namespace vorlanx {

namespace {
constexpr double LongestPeriod = 2147483647.0;

std::int32_t clockAfter(std::int32_t anchor, std::int64_t offset) noexcept {
  return clockAdd(anchor, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)));
}
}  // namespace

void PeriodChain::setPeriod(double hostRate, double periodsPerSecond) noexcept {
  const double quotient = hostRate / periodsPerSecond;
  if (!(quotient >= 1.0)) {
    numerator_ = 1.0;
    denominator_ = 1.0;
  } else if (quotient >= LongestPeriod) {
    numerator_ = LongestPeriod;
    denominator_ = 1.0;
  } else {
    numerator_ = hostRate;
    denominator_ = periodsPerSecond;
  }
}

std::int64_t PeriodChain::offsetOf(std::int64_t k) const noexcept {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(k) * numerator_ / denominator_));
}

std::int32_t PeriodChain::queue(std::int32_t now, std::int32_t block) noexcept {
  pending_ = true;
  due_ = clockAfter(anchor_, offsetOf(periods_));
  expectedAt_ = due_;
  queuedBlock_ = block;
  actedAt_ = now;
  mayBeDropped_ = false;
  return due_;
}

std::optional<std::int32_t> PeriodChain::changePeriod(std::int32_t now, double hostRate,
                                                      double periodsPerSecond,
                                                      std::int32_t block) noexcept {
  setPeriod(hostRate, periodsPerSecond);
  if (!pending_) return std::nullopt;
  const auto firstPeriod = static_cast<std::int32_t>(offsetOf(1));
  if (clockDistance(clockAdd(now, firstPeriod), due_) > 0) {
    anchor_ = now;
    periods_ = 1;
    return queue(now, block);
  }
  anchor_ = due_;
  periods_ = 0;
  return std::nullopt;
}

PeriodChain::Restart PeriodChain::restartStreaming(std::int32_t now, std::int32_t block) noexcept {
  // A host that keeps the calls of a sleeping instance delivers the pending call when it is due;
  // one that drops them never does. Queued again at the clock it is expected at, the call reaches
  // the chain from either host, and a kept copy finds the chain acted at its clock and does
  // nothing.
  if (pending_ && mayBeDropped_) {
    const std::int32_t ahead = clockDistance(now, expectedAt_);
    if (ahead > 0) {
      mayBeDropped_ = false;
      actedAt_ = now;
      return {Resumption::Requeue, expectedAt_};
    }
    if (ahead == 0) {
      pending_ = false;
      actedAt_ = now;
      return {Resumption::JudgeNow, now};
    }
    // Past its time and never delivered: the host dropped it.
    pending_ = false;
  }
  if (pending_) return {Resumption::Continue, 0};
  anchor_ = now;
  periods_ = 1;
  return {Resumption::Start, queue(now, block)};
}

PeriodChain::Decision PeriodChain::delivered(std::int32_t now, std::int32_t block) noexcept {
  if (!pending_ || now == actedAt_) return {};
  const std::int32_t early = clockDistance(now, due_);
  // A put-off call a host delivers a block late comes up to two blocks after the due clock, which
  // under blocks of 2^30 samples and more reads as early; from the clock it was put off to, it is
  // never more than a block late.
  if (early <= 0 || clockDistance(now, expectedAt_) <= 0) {
    pending_ = false;
    actedAt_ = now;
    return {Answer::Judge, now};
  }
  // A host that rounds event times down to the start of their block delivers the call up to a
  // block early: of the size the block had when the call was queued, or has now. Queued again one
  // block ahead, it cannot be rounded down to before the due clock, so no period is cut short;
  // when it came earlier than that (the blocks have shrunk since, or are longer than the longest
  // put-off), it goes to the due clock itself, which such a host delivers at the start of the
  // next block. Earlier than a block, the call is one left over from an earlier chain.
  if (early > std::max(block, queuedBlock_)) return {};
  const std::int32_t putOff = std::min(block, LongestPutOff);
  expectedAt_ = early <= putOff ? clockAdd(now, putOff) : due_;
  actedAt_ = now;
  mayBeDropped_ = false;
  return {Answer::PutOff, expectedAt_};
}

std::int32_t PeriodChain::queueNext(std::int32_t now, std::int32_t block) noexcept {
  // The judged call came at or after its due clock; measured unsigned, lateness of up to 2^32 - 1
  // samples reads right.
  const std::int64_t nowOffset =
      offsetOf(periods_) + static_cast<std::uint32_t>(clockDistance(due_, now));
  std::int64_t k = periods_ + 1;
  if (offsetOf(k) <= nowOffset) {
    const auto estimate = static_cast<std::int64_t>(
        std::floor(static_cast<double>(nowOffset) * denominator_ / numerator_));
    k = std::max(k, estimate);
    while (offsetOf(k) <= nowOffset) ++k;
  }
  periods_ = k;
  return queue(now, block);
}

void PeriodChain::mayBeDropped() noexcept {
  if (pending_) mayBeDropped_ = true;
}

}  // namespace vorlanx
