#include "sampler/period_chain.h"

#include <algorithm>

#include "vorlanx/sample_clock.h"

namespace vorlanx {

namespace {
constexpr double LongestPeriod = 2147483647.0;
constexpr double ExactIntegers = 4503599627370496.0;  // 2^52: every double from here on is whole

// The whole part of x >= 0, by adding and taking away 2^52 and stepping back where that rounded
// up: on 32-bit x86 the C library's floor, or a conversion to a 64-bit integer, costs more than
// the rest of a period call.
double wholePart(double x) noexcept {
  if (!(x < ExactIntegers)) return x;
  const double rounded = (x + ExactIntegers) - ExactIntegers;
  return rounded > x ? rounded - 1.0 : rounded;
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

double PeriodChain::offsetOf(double k) const noexcept {
  return wholePart(k * numerator_ / denominator_);
}

std::int32_t PeriodChain::queue(std::int32_t now, std::int32_t block, double offset,
                                std::int32_t ahead) noexcept {
  pending_ = true;
  dueOffset_ = offset;
  due_ = clockAdd(now, ahead);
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
  const double firstPeriod = offsetOf(1.0);
  const auto ahead = static_cast<std::int32_t>(firstPeriod);
  if (clockDistance(clockAdd(now, ahead), due_) > 0) {
    periods_ = 1.0;
    return queue(now, block, firstPeriod, ahead);
  }
  // The new grid is anchored at the pending call's due clock.
  periods_ = 0.0;
  dueOffset_ = 0.0;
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
  // A new grid, anchored now.
  periods_ = 1.0;
  const double firstPeriod = offsetOf(1.0);
  return {Resumption::Start,
          queue(now, block, firstPeriod, static_cast<std::int32_t>(firstPeriod))};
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
  // A host may deliver a call to an instance that asked to sleep and still drop the one queued
  // again: whether it may be dropped stays as it was.
  const std::int32_t putOff = std::min(block, LongestPutOff);
  expectedAt_ = early <= putOff ? clockAdd(now, putOff) : due_;
  actedAt_ = now;
  return {Answer::PutOff, expectedAt_};
}

std::int32_t PeriodChain::queueNext(std::int32_t now, std::int32_t block) noexcept {
  // The judged call came at or after its due clock; measured unsigned, lateness of up to 2^32 - 1
  // samples reads right. Offsets from the anchor are whole numbers in double, exact to 2^53.
  const double nowOffset =
      dueOffset_ + static_cast<double>(static_cast<std::uint32_t>(clockDistance(due_, now)));
  double k = periods_ + 1.0;
  double offset = offsetOf(k);
  if (offset <= nowOffset) {
    k = std::max(k, wholePart(nowOffset * denominator_ / numerator_));
    while ((offset = offsetOf(k)) <= nowOffset) k += 1.0;
  }
  periods_ = k;
  // At most a period ahead, so within the clock's range.
  return queue(now, block, offset, static_cast<std::int32_t>(offset - nowOffset));
}

void PeriodChain::mayBeDropped() noexcept {
  if (pending_) mayBeDropped_ = true;
}

}  // namespace vorlanx
