#pragma once
// In-process access to a sampler that a DrivingHost drives through the linked module: its fields,
// and the addresses of its routines as the descriptor's currentProcess word holds them.

#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "dsp/pin_properties.h"
#include "dsp/routine_glue.h"
#include "driving_host.h"
#include "sampler/pin_table.h"
#include "sampler/threshold_sampler.h"

namespace vorlanx::test {

inline ThresholdSampler& samplerOf(DrivingHost& host) {
  return *static_cast<ThresholdSampler*>(static_cast<DspModuleBase*>(host.object()));
}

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

inline const MemberRoutine onSamplePeriodRoutine = memberRoutine<&ThresholdSampler::onSamplePeriod>;

struct Method {
  static constexpr std::int16_t Start = 0;
  static constexpr std::int16_t End = 1;
  static constexpr std::int16_t StartEnd = 2;
  static constexpr std::int16_t All = 3;
};

// Volts as the sampler forms them from one sample: widened, scaled by 10, rounded to float.
inline float voltsOf(float sample) { return static_cast<float>(static_cast<double>(sample) * 10.0); }

// Sets method and rate the way a host does before anything streams, then queues "Volts" starting
// to stream at the current clock.
inline void startStreaming(DrivingHost& host, std::int16_t method, float rateHz) {
  host.setVariable(TablePin::SamplingMethod, method);
  host.setProperty(TablePin::SampleRate, rateHz);
  host.changePin(TablePin::Volts, PinState::Streaming);
}

}  // namespace vorlanx::test
