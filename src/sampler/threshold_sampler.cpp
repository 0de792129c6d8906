#include "sampler/threshold_sampler.h"

#include <algorithm>
#include <iterator>

#include "dsp/routine_glue.h"
#include "dsp/sample_clock.h"
#include "host/host_opcodes.h"
#include "sampler/pin_table.h"

namespace vorlanx {

namespace {

constexpr double VoltsPerUnit = 10.0;
constexpr double StartEndScale = 5.0;
constexpr float LowestRateHz = 0.0001f;
constexpr float HighestRateHz = 500.0f;
constexpr float RateAboveHighest = 100.0f;
constexpr std::uint8_t OutValueAfterOpen = 120;
// The furthest the chain puts off a call delivered early. Hosts announce blocks of any size; one
// announcing a billion samples and rounding call times to far shorter blocks would otherwise hold
// back every judgement by that billion.
constexpr std::int32_t LongestPutOff = std::int32_t{1} << 20;

struct Method {
  static constexpr std::int16_t Start = 0;
  static constexpr std::int16_t End = 1;
  static constexpr std::int16_t StartEnd = 2;
};

// Samples per period: the quotient truncated toward zero, kept within [1, INT32_MAX]. A period of
// 0 or less would queue the next call at or before the current clock, which a host that delivers
// due events at once would run forever. Clamped before converting, since converting an
// out-of-range double is undefined.
std::int32_t periodFromQuotient(double quotient) noexcept {
  if (!(quotient >= 1.0)) return 1;
  if (quotient >= 2147483647.0) return 2147483647;
  return static_cast<std::int32_t>(quotient);
}

float toVolts(float sample) noexcept {
  return static_cast<float>(static_cast<double>(sample) * VoltsPerUnit);
}

constexpr auto captureStartRoutine = processRoutine<&ThresholdSampler::captureStart>;
constexpr auto trackEndRoutine = processRoutine<&ThresholdSampler::trackEnd>;
constexpr auto captureStartTrackEndRoutine =
    processRoutine<&ThresholdSampler::captureStartTrackEnd>;
constexpr auto accumulateRoutine = processRoutine<&ThresholdSampler::accumulate>;

ProcessRoutine streamingRoutineFor(std::int16_t method) noexcept {
  switch (method) {
    case Method::Start: return captureStartRoutine;
    case Method::End: return trackEndRoutine;
    case Method::StartEnd: return captureStartTrackEndRoutine;
    default: return accumulateRoutine;
  }
}

ProcessRoutine settleRoutineFor(std::int16_t method) noexcept {
  switch (method) {
    case Method::Start: return processRoutine<&ThresholdSampler::settleStart>;
    case Method::End: return processRoutine<&ThresholdSampler::settleEnd>;
    case Method::StartEnd: return processRoutine<&ThresholdSampler::settleStartEnd>;
    default: return processRoutine<&ThresholdSampler::settleAccumulate>;
  }
}

}  // namespace

const MemberRoutine ThresholdSampler::periodRoutine_ = memberRoutine<&ThresholdSampler::onSamplePeriod>;

ThresholdSampler::ThresholdSampler(HostCallback callback, void* hostReserved) noexcept
    : DspModuleBase(callback, hostReserved) {
  acceptMemberRoutines(memberRoutineTable<&ThresholdSampler::onSamplePeriod>);
}

ThresholdSampler::~ThresholdSampler() = default;

bool ThresholdSampler::getPinProperties(std::int32_t index, PinProperties* out) noexcept {
  // Compared unsigned, so negative indices answer false as well.
  if (out == nullptr || static_cast<std::uint32_t>(index) >= std::size(pinRows)) return false;
  void* const variables[TablePin::Count] = {&outValue,       &inValue,     &voltsBuffer,
                                            &boolValue,      &samplingMethod, &sampleRateHz,
                                            &falseIfMode,    &threshold,   &invert};
  describePin(pinRows[index], variables[index], *out);
  return true;
}

void ThresholdSampler::open() noexcept {
  select(trackEndRoutine);
  DspModuleBase::open();
  boolValue = 0;
  outValue = OutValueAfterOpen;
  volts_ = 0.0f;
  settleCountdown_ = 0;
  idle_ = 1;
  hostSampleRate_ = sampleRate();
  periodSamples_ = periodFromQuotient(static_cast<double>(hostSampleRate_));
  startSample_ = 0.0f;
  endSample_ = 0.0f;
  sampleSum_ = 0.0;
  // Every handler addresses DSP pins 0 to 7 directly.
  inert_ = pinCount() < DspPinIndex::Count;
  if (inert_) select(&idleRoutine);
}

void ThresholdSampler::evaluateOutput() noexcept {
  // Both comparisons are false when either side is NaN.
  bool result = falseIfMode == 1 ? volts_ > threshold : (volts_ < threshold || volts_ > threshold);
  if (invert != 0) result = !result;
  outValue = result ? 1 : 0;
  pinAt(DspPinIndex::DspToGuiOut)->sendState(sampleClock(), PinState::OneShot);
}

void ThresholdSampler::onPinStateChange(DspPin* pin) noexcept {
  if (inert_ || pin == nullptr) return;
  const std::int32_t voltsState = pinAt(DspPinIndex::Volts)->state;
  switch (pin->dspIndex) {
    case DspPinIndex::Volts:
    case DspPinIndex::SamplingMethod:
      restart(voltsState);
      return;
    case DspPinIndex::SampleRate:
      newPeriod();
      return;
    case DspPinIndex::FalseIfMode:
    case DspPinIndex::Threshold:
    case DspPinIndex::Invert:
      evaluateOutput();
      return;
    default:
      return;
  }
}

void ThresholdSampler::restart(std::int32_t voltsState) noexcept {
  sampleSum_ = 0.0;
  sampleCount_ = 0;
  // A period call can come before any block of the new situation: a call still queued when the
  // input turns static, or one due at the very clock of a method change. It must judge the input
  // as it is now, not a sample kept from an earlier period or an earlier spell of this method.
  const float present = pinAt(DspPinIndex::Volts)->currentStreamValue();
  startSample_ = present;
  endSample_ = present;
  if (voltsState == PinState::Streaming) {
    select(streamingRoutineFor(samplingMethod));
    if (idle_ == 1) {
      // A block size of 0 or less would make this call due at once.
      queuePeriodCall(sampleClock(), std::max(blockSize(), 1));
      pinAt(DspPinIndex::Bool)->sendState(sampleClock(), PinState::OneShot);
    }
    idle_ = 0;
    return;
  }
  volts_ = toVolts(present);
  evaluateOutput();
  settleCountdown_ = blockSize();
  select(settleRoutineFor(samplingMethod));
}

void ThresholdSampler::newPeriod() noexcept {
  if (!(sampleRateHz >= LowestRateHz)) sampleRateHz = LowestRateHz;
  if (sampleRateHz > HighestRateHz) sampleRateHz = RateAboveHighest;
  periodSamples_ = periodFromQuotient(static_cast<double>(hostSampleRate_) /
                                     static_cast<double>(sampleRateHz));
  // A faster rate takes effect at once: left to the pending call, a change from 0.01 Hz to 40 Hz
  // would wait up to 100 s for its first judgement. The pending call then finds itself not due.
  if (!periodCallPending_) return;
  const std::int32_t now = sampleClock();
  if (clockDistance(clockAdd(now, periodSamples_), periodCallDue_) > 0) queuePeriodCall(now, periodSamples_);
}

std::int32_t ThresholdSampler::announcedBlock() const noexcept { return std::max(blockSize(), 1); }

bool ThresholdSampler::chainCallIsDue(std::int32_t now) noexcept {
  if (!periodCallPending_ || now == chainActedAt_) return false;
  const std::int32_t early = clockDistance(now, periodCallDue_);
  // A put-off call a host delivers a block late comes up to two blocks after the due clock, which
  // under blocks of 2^30 samples and more reads as early; from the clock it was put off to, it
  // is never more than a block late.
  if (early <= 0 || clockDistance(now, periodCallPutOffTo_) <= 0) return true;
  // A host that rounds event times down to the start of their block delivers the chain's call up
  // to a block early: a block of the size it had when the call was queued, or has now. The call
  // is queued again one block ahead (LongestPutOff at most), which that host cannot round down to
  // before the due clock, so that no period is cut short; when it came earlier than that (the blocks have shrunk since, or
  // are longer than the chain puts off), for the due clock itself, which such a host delivers at
  // the start of the next block. Earlier than a block, the call is one left over from an earlier
  // chain.
  const std::int32_t block = announcedBlock();
  if (early <= std::max(block, periodCallBlock_)) {
    const std::int32_t putOff = std::min(block, LongestPutOff);
    periodCallPutOffTo_ = early <= putOff ? clockAdd(now, putOff) : periodCallDue_;
    chainActedAt_ = now;
    postDelayedCall(periodCallPutOffTo_, periodRoutine_);
  }
  return false;
}

void ThresholdSampler::onSamplePeriod() noexcept {
  if (inert_) return;
  const std::int32_t now = sampleClock();
  if (!chainCallIsDue(now)) return;
  periodCallPending_ = false;

  // While the input settles, the settle routine must stay selected so that it can end in sleep.
  const bool settling = idle_ == 0 && pinAt(DspPinIndex::Volts)->state != PinState::Streaming;
  switch (samplingMethod) {
    case Method::Start:
      volts_ = toVolts(startSample_);
      if (!settling) select(captureStartRoutine);
      break;
    case Method::End:
      volts_ = toVolts(endSample_);
      break;
    case Method::StartEnd:
      volts_ = static_cast<float>(
          (static_cast<double>(endSample_) + static_cast<double>(startSample_)) * StartEndScale);
      if (!settling) select(captureStartTrackEndRoutine);
      break;
    default:
      if (sampleCount_ != 0) {
        volts_ = static_cast<float>(sampleSum_ * VoltsPerUnit / static_cast<double>(sampleCount_));
      }
      break;
  }
  evaluateOutput();
  sampleCount_ = 0;
  sampleSum_ = 0.0;
  if (idle_ == 1) {
    requestSleep();
    return;
  }
  queuePeriodCall(now, periodSamples_);
  if (idle_ == 1) requestSleep();
}

void ThresholdSampler::queuePeriodCall(std::int32_t now, std::int32_t samplesAhead) noexcept {
  periodCallPending_ = true;
  periodCallDue_ = clockAdd(now, samplesAhead);
  periodCallPutOffTo_ = periodCallDue_;
  periodCallBlock_ = announcedBlock();
  chainActedAt_ = now;
  postDelayedCall(periodCallDue_, periodRoutine_);
}

void ThresholdSampler::requestSleep() noexcept {
  callHost(DspHostOpcode::Sleep, 0, 0, nullptr, 0.0f);
}

// A block with a negative count or offset, or without a buffer, holds no samples: nothing is read
// from it and a settle counts nothing down for it.
std::int32_t ThresholdSampler::samplesIn(std::int32_t offset, std::int32_t count) const noexcept {
  return count > 0 && offset >= 0 && voltsBuffer != nullptr ? count : 0;
}

void ThresholdSampler::captureStart(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesIn(offset, count) > 0) startSample_ = voltsBuffer[offset];
  select(&idleRoutine);
}

void ThresholdSampler::trackEnd(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesIn(offset, count) > 0) endSample_ = voltsBuffer[offset + count - 1];
}

void ThresholdSampler::captureStartTrackEnd(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesIn(offset, count) > 0) {
    startSample_ = voltsBuffer[offset];
    endSample_ = voltsBuffer[offset + count - 1];
  }
  select(trackEndRoutine);
}

void ThresholdSampler::addSamples(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesIn(offset, count) == 0) return;
  // One serial double addition per sample, the sum kept in a register. The loop walks a pointer:
  // indexed, the widening load costs an extra operation per sample on some processors, which the
  // serial addition does not hide (measured 1.5 times the bare sum).
  double sum = sampleSum_;
  for (const float *sample = voltsBuffer + offset, *end = sample + count; sample != end; ++sample) {
    sum += static_cast<double>(*sample);
  }
  sampleSum_ = sum;
  // Saturates rather than overflows when no period call comes to reset it. Tested in 32 bits:
  // count is positive here, so neither side of the test can overflow.
  constexpr std::int32_t MostSamples = 2147483647;
  sampleCount_ = sampleCount_ > MostSamples - count ? MostSamples : sampleCount_ + count;
}

void ThresholdSampler::accumulate(std::int32_t offset, std::int32_t count) noexcept {
  addSamples(offset, count);
}

bool ThresholdSampler::countDownSettle(std::int32_t samples) noexcept {
  // Counting stops at 0, so a host that keeps calling after the sleep request cannot overflow it.
  // The difference is formed only when it stays positive, which keeps it within 32 bits.
  settleCountdown_ = settleCountdown_ > samples ? settleCountdown_ - samples : 0;
  return settleCountdown_ == 0;
}

void ThresholdSampler::settleStart(std::int32_t, std::int32_t) noexcept {
  idle_ = 1;
  requestSleep();
}

void ThresholdSampler::settleEnd(std::int32_t offset, std::int32_t count) noexcept {
  trackEnd(offset, count);
  if (countDownSettle(samplesIn(offset, count))) {
    idle_ = 1;
    requestSleep();
  }
}

void ThresholdSampler::settleStartEnd(std::int32_t offset, std::int32_t count) noexcept {
  settleEnd(offset, count);
}

void ThresholdSampler::settleAccumulate(std::int32_t offset, std::int32_t count) noexcept {
  addSamples(offset, count);
  if (countDownSettle(samplesIn(offset, count))) {
    idle_ = 1;
    requestSleep();
  }
}

}  // namespace vorlanx
