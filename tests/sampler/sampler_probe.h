#pragma once
// What the sampler's tests know of the module beyond what a host reads: the addresses of its
// process routines as the descriptor's routine word holds them, the method codes, and the
// arithmetic it forms voltages with. Plus the judgement a test reads a voltage through.

#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "dsp/routine_glue.h"
#include "sampler/pin_table.h"
#include "sampler/threshold_sampler.h"
#include "sampler_host.h"
#include "vorlanx/pin_properties.h"

namespace vorlanx::test {

struct Routines {
  static inline const ProcessRoutine idle = &idleRoutine;
  static inline const ProcessRoutine captureStart = processRoutine<&ThresholdSampler::captureStart>;
  static inline const ProcessRoutine trackEnd = processRoutine<&ThresholdSampler::trackEnd>;
  static inline const ProcessRoutine captureStartTrackEnd =
      processRoutine<&ThresholdSampler::captureStartTrackEnd>;
  static inline const ProcessRoutine accumulate = processRoutine<&ThresholdSampler::accumulate>;
  static inline const ProcessRoutine settleStart = processRoutine<&ThresholdSampler::settleStart>;
  static inline const ProcessRoutine settleEnd = processRoutine<&ThresholdSampler::settleEnd>;
  static inline const ProcessRoutine settleStartEnd =
      processRoutine<&ThresholdSampler::settleStartEnd>;
  static inline const ProcessRoutine settleAccumulate =
      processRoutine<&ThresholdSampler::settleAccumulate>;
};

struct Method {
  static constexpr std::int16_t Start = 0;
  static constexpr std::int16_t End = 1;
  static constexpr std::int16_t StartEnd = 2;
  static constexpr std::int16_t All = 3;
};

// Volts as the sampler forms them from one sample: widened, scaled by 10, rounded to float.
inline float voltsOf(float sample) {
  return static_cast<float>(static_cast<double>(sample) * 10.0);
}

// Sets method and rate the way a host does before anything streams, then queues "Volts" starting
// to stream at the current clock.
inline void startStreaming(SamplerHost& host, std::int16_t method, float rateHz) {
  host.setVariable(TablePin::SamplingMethod, method);
  host.setProperty(TablePin::SampleRate, rateHz);
  host.changePin(TablePin::Volts, PinState::Streaming);
}

// Makes the next judgement tell whether it judges exactly `volts`: "Eq to TH=0" at that threshold,
// not inverted, written without telling the instance. The judgement then reports 0 for that
// voltage and 1 for any other.
inline void judgeAgainst(SamplerHost& host, float volts) {
  host.setVariable(TablePin::FalseIfMode, 0);
  host.setVariable(TablePin::Invert, 0);
  host.setVariable(TablePin::Threshold, volts);
}

// Whether the instance's last voltage is exactly `volts`, asked as a host asks: a threshold
// change delivered at once judges it again.
inline bool lastVoltsAre(SamplerHost& host, float volts) {
  judgeAgainst(host, volts);
  host.deliverNow(TablePin::Threshold, PinState::OneShot);
  const auto reports = host.reportsOn(DspPinIndex::DspToGuiOut);
  return !reports.empty() && reports.back().value == 0;
}

// The value of the report on "DSP 2 GUI - Out" made at a clock; -1 when there is none.
inline std::int32_t reportAt(const SamplerHost& host, std::int32_t clock) {
  std::int32_t value = -1;
  for (const PinReport& report : host.reportsOn(DspPinIndex::DspToGuiOut)) {
    if (report.clock == clock) value = report.value;
  }
  return value;
}

}  // namespace vorlanx::test
