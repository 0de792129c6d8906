#include "sampler/threshold_sampler.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/routine_glue.h"
#include "sampler/pin_table.h"
#include "sampler/threshold_comparison.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/sample_clock.h"

namespace vorlanx {

namespace {

constexpr double VoltsPerUnit = 10.0;
constexpr double StartEndScale = 5.0;
constexpr float LowestRateHz = 0.0001f;
constexpr float HighestRateHz = 500.0f;
constexpr float RateAboveHighest = 100.0f;
constexpr std::uint8_t OutValueAfterOpen = 120;

struct Method {
  static constexpr std::int16_t Start = 0;
  static constexpr std::int16_t End = 1;
  static constexpr std::int16_t StartEnd = 2;
};

double toVolts(float sample) noexcept { return static_cast<double>(sample) * VoltsPerUnit; }

constexpr auto captureStartRoutine = processRoutine<&ThresholdSampler::captureStart>;
constexpr auto trackEndRoutine = processRoutine<&ThresholdSampler::trackEnd>;
constexpr auto captureStartTrackEndRoutine =
    processRoutine<&ThresholdSampler::captureStartTrackEnd>;
constexpr auto accumulateRoutine = processRoutine<&ThresholdSampler::accumulate>;

ProcessRoutine streamingRoutineFor(std::int16_t method) noexcept {
  switch (method) {
    case Method::Start:
      return captureStartRoutine;
    case Method::End:
      return trackEndRoutine;
    case Method::StartEnd:
      return captureStartTrackEndRoutine;
    default:
      return accumulateRoutine;
  }
}

ProcessRoutine settleRoutineFor(std::int16_t method) noexcept {
  switch (method) {
    case Method::Start:
      return processRoutine<&ThresholdSampler::settleStart>;
    case Method::End:
      return processRoutine<&ThresholdSampler::settleEnd>;
    case Method::StartEnd:
      return processRoutine<&ThresholdSampler::settleStartEnd>;
    default:
      return processRoutine<&ThresholdSampler::settleAccumulate>;
  }
}

}  // namespace

const MemberRoutine ThresholdSampler::periodRoutine_ =
    memberRoutine<&ThresholdSampler::onSamplePeriod>;

ThresholdSampler::ThresholdSampler(HostCallback callback, void* hostReserved) noexcept
    : DspModuleBase(callback, hostReserved) {
  acceptMemberRoutines(memberRoutineTable<&ThresholdSampler::onSamplePeriod>);
}

ThresholdSampler::~ThresholdSampler() = default;

bool ThresholdSampler::getPinProperties(std::int32_t index, PinProperties* out) noexcept {
  // Compared unsigned, so negative indices answer false as well.
  if (out == nullptr || static_cast<std::uint32_t>(index) >= std::size(pinRows)) return false;
  void* const variables[TablePin::Count] = {&outValue,    &inValue,        &voltsBuffer,
                                            &boolValue,   &samplingMethod, &sampleRateHz,
                                            &falseIfMode, &threshold,      &invert};
  describePin(pinRows[index], variables[index], *out);
  return true;
}

void ThresholdSampler::open() noexcept {
  select(trackEndRoutine);
  DspModuleBase::open();
  boolValue = 0;
  outValue = OutValueAfterOpen;
  volts_ = 0.0;
  settleCountdown_ = 0;
  phase_ = Phase::Idle;
  hostSampleRate_ = sampleRate();
  // Until "Sample Rate (Hz)" reports a change, a period is one second of samples.
  chain_ = PeriodChain{};
  chain_.setPeriod(static_cast<double>(hostSampleRate_), 1.0);
  startSample_ = 0.0f;
  endSample_ = 0.0f;
  sampleSum_ = 0.0;
  // Every handler addresses DSP pins 0 to 7 directly.
  inert_ = pinCount() < DspPinIndex::Count;
  if (inert_) select(&idleRoutine);
  // A count of 0 or less is the framework's to tell (it keeps the earlier pins, or has none).
  if (inert_ && pinCount() > 0) hostPolicy().adapt(HostMisbehaviour::TooFewPins);
}

void ThresholdSampler::evaluateOutput() noexcept {
  const bool comparable = !std::isnan(volts_) && !std::isnan(threshold);
  const bool equal = equalsThreshold(volts_, threshold);
  bool result = comparable && !equal && (falseIfMode != 1 || volts_ > threshold);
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
  // A period call can come before any block of the new situation: one due at the very clock of
  // a method change or of the input's return. It must judge the input as it is now, not a sample
  // kept from an earlier period or an earlier spell of this method.
  const float present = pinAt(DspPinIndex::Volts)->currentStreamValue();
  startSample_ = present;
  endSample_ = present;
  if (voltsState != PinState::Streaming) {
    judge(toVolts(present));
    settleCountdown_ = blockSize();
    select(settleRoutineFor(samplingMethod));
    phase_ = Phase::Settling;
    return;
  }
  select(streamingRoutineFor(samplingMethod));
  phase_ = Phase::Streaming;
  const std::int32_t now = sampleClock();
  const PeriodChain::Restart restart = chain_.restartStreaming(now, announcedBlock());
  switch (restart.resumption) {
    case PeriodChain::Resumption::Start:
      postDelayedCall(restart.clock, periodRoutine_);
      pinAt(DspPinIndex::Bool)->sendState(now, PinState::OneShot);
      return;
    case PeriodChain::Resumption::Requeue:
      postDelayedCall(restart.clock, periodRoutine_);
      return;
    case PeriodChain::Resumption::JudgeNow:
      judgePeriod();
      return;
    case PeriodChain::Resumption::Continue:
      return;
  }
}

void ThresholdSampler::newPeriod() noexcept {
  if (!(sampleRateHz >= LowestRateHz)) sampleRateHz = LowestRateHz;
  if (sampleRateHz > HighestRateHz) sampleRateHz = RateAboveHighest;
  const std::optional<std::int32_t> restarted =
      chain_.changePeriod(sampleClock(), static_cast<double>(hostSampleRate_),
                          static_cast<double>(sampleRateHz), announcedBlock());
  if (restarted) postDelayedCall(*restarted, periodRoutine_);
}

std::int32_t ThresholdSampler::announcedBlock() const noexcept { return std::max(blockSize(), 1); }

void ThresholdSampler::onSamplePeriod() noexcept {
  if (inert_) return;
  const PeriodChain::Decision decision = chain_.delivered(sampleClock(), announcedBlock());
  switch (decision.answer) {
    case PeriodChain::Answer::Ignore:
      return;
    case PeriodChain::Answer::PutOff:
      hostPolicy().adapt(HostMisbehaviour::EarlyDelayedCall);
      postDelayedCall(decision.clock, periodRoutine_);
      return;
    case PeriodChain::Answer::Judge:
      break;
  }
  if (phase_ == Phase::Streaming) {
    judgePeriod();
    return;
  }
  // The input is static: the call judges it as it stands, and the chain ends here. The settle
  // routine stays selected, so that it can end in sleep.
  judge(presentVolts());
  if (phase_ == Phase::Idle) requestSleep();
}

double ThresholdSampler::presentVolts() noexcept {
  return toVolts(pinAt(DspPinIndex::Volts)->currentStreamValue());
}

void ThresholdSampler::judge(double volts) noexcept {
  volts_ = volts;
  evaluateOutput();
  sampleCount_ = 0;
  sampleSum_ = 0.0;
}

void ThresholdSampler::judgePeriod() noexcept {
  double volts = 0.0;
  switch (samplingMethod) {
    case Method::Start:
      volts = toVolts(startSample_);
      select(captureStartRoutine);
      break;
    case Method::End:
      volts = toVolts(endSample_);
      break;
    case Method::StartEnd:
      volts = (static_cast<double>(endSample_) + static_cast<double>(startSample_)) * StartEndScale;
      select(captureStartTrackEndRoutine);
      break;
    default:
      // Nothing collected (All chosen at this very clock): the input as it stands.
      volts = sampleCount_ != 0 ? sampleSum_ * VoltsPerUnit / static_cast<double>(sampleCount_)
                                : presentVolts();
      break;
  }
  judge(volts);
  postDelayedCall(chain_.queueNext(sampleClock(), announcedBlock()), periodRoutine_);
}

void ThresholdSampler::requestSleep() noexcept {
  chain_.mayBeDropped();
  callHost(DspHostOpcode::Sleep, 0, 0, nullptr, 0.0f);
}

void ThresholdSampler::settleEnded() noexcept {
  phase_ = Phase::Idle;
  requestSleep();
}

// A block with a negative count or offset, or without a buffer, holds no samples: nothing is read
// from it and a settle counts nothing down for it.
std::int32_t ThresholdSampler::samplesIn(std::int32_t offset, std::int32_t count) const noexcept {
  return count > 0 && offset >= 0 && voltsBuffer != nullptr ? count : 0;
}

// samplesIn, where a routine first looks at its block: an empty block is a host's to send, any
// other block without samples is not. Inline, as every routine that calls it is in this file.
inline std::int32_t ThresholdSampler::samplesToRead(std::int32_t offset,
                                                    std::int32_t count) const noexcept {
  const std::int32_t samples = samplesIn(offset, count);
  if (samples == 0 && count != 0) hostPolicy().adapt(HostMisbehaviour::UnreadableBlock);
  return samples;
}

void ThresholdSampler::captureStart(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesToRead(offset, count) > 0) startSample_ = voltsBuffer[offset];
  select(&idleRoutine);
}

void ThresholdSampler::trackEnd(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesToRead(offset, count) > 0) endSample_ = voltsBuffer[offset + count - 1];
}

void ThresholdSampler::captureStartTrackEnd(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesToRead(offset, count) > 0) {
    startSample_ = voltsBuffer[offset];
    endSample_ = voltsBuffer[offset + count - 1];
  }
  select(trackEndRoutine);
}

void ThresholdSampler::addSamples(std::int32_t offset, std::int32_t count) noexcept {
  if (samplesToRead(offset, count) == 0) return;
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

void ThresholdSampler::settleStart(std::int32_t, std::int32_t) noexcept { settleEnded(); }

void ThresholdSampler::settleEnd(std::int32_t offset, std::int32_t count) noexcept {
  trackEnd(offset, count);
  if (countDownSettle(samplesIn(offset, count))) settleEnded();
}

void ThresholdSampler::settleStartEnd(std::int32_t offset, std::int32_t count) noexcept {
  settleEnd(offset, count);
}

void ThresholdSampler::settleAccumulate(std::int32_t offset, std::int32_t count) noexcept {
  addSamples(offset, count);
  if (countDownSettle(samplesIn(offset, count))) settleEnded();
}

}  // namespace vorlanx
