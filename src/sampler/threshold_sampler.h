#pragma once
// The module's DSP side: samples "Volts" once per period by the chosen method, judges the voltage
// against the threshold, and reports the result on "DSP 2 GUI - Out".
//
// The work is split three ways. Process routines only collect raw samples, and the one that runs
// is swapped when the situation changes, so no block is ever dispatched on the method. The period
// routine turns the collection into a voltage, judges it and queues its own next run. The
// pin-state handler restarts sampling, recomputes the period, or judges again at once.

#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "sampler/period_chain.h"

namespace vorlanx {

class ThresholdSampler final : public DspModuleBase {
 public:
  ThresholdSampler(HostCallback callback, void* hostReserved) noexcept;
  ~ThresholdSampler() override;

  void onPinStateChange(DspPin* pin) noexcept override;
  void open() noexcept override;
  bool getPinProperties(std::int32_t index, PinProperties* out) noexcept override;

  // Streaming routines. Public because a host sees them: their glue is what the descriptor's
  // routine word holds.
  void captureStart(std::int32_t offset, std::int32_t count) noexcept;
  void trackEnd(std::int32_t offset, std::int32_t count) noexcept;
  void captureStartTrackEnd(std::int32_t offset, std::int32_t count) noexcept;
  void accumulate(std::int32_t offset, std::int32_t count) noexcept;
  // Settle routines: collect one more block after the input turned static, then ask to sleep.
  void settleStart(std::int32_t offset, std::int32_t count) noexcept;
  void settleEnd(std::int32_t offset, std::int32_t count) noexcept;
  void settleStartEnd(std::int32_t offset, std::int32_t count) noexcept;
  void settleAccumulate(std::int32_t offset, std::int32_t count) noexcept;

  // True after an open that set up too few DSP pins: the instance then does nothing at all.
  bool inert() const noexcept { return inert_; }

  // Fields bound to pins are written and read by the host through the pin table's addresses;
  // 8-bit booleans are bytes, since a host may store any value in them.
  std::uint8_t outValue;        // "DSP 2 GUI - Out": 0 or 1 after every judgement, 120 after open
  std::uint8_t inValue;         // "DSP 2 GUI - In": the GUI end of the link, never touched here
  float* voltsBuffer;           // "Volts": the input's buffer for the current block
  std::uint8_t boolValue;       // "Bool"
  std::int16_t samplingMethod;  // "Sampling Method": 0 Start, 1 End, 2 Start/End, anything else All
  float sampleRateHz;           // "Sample Rate (Hz)": periods per second, clamped in place
  std::int16_t falseIfMode;     // "Output FALSE if ": 1 TH or Less, anything else Eq to TH=0
  float threshold;              // "Threshold (TH)", in volts
  std::uint8_t invert;          // "Invert output"

 private:
  // The period routine, run by its delayed call; the word it is queued with.
  void onSamplePeriod() noexcept;
  static const MemberRoutine periodRoutine_;
  // Judges the last voltage against the threshold, stores 0 or 1 in outValue and reports it.
  void evaluateOutput() noexcept;
  void restart(std::int32_t voltsState) noexcept;
  void newPeriod() noexcept;
  void select(ProcessRoutine routine) noexcept { setProcess({routine, {0, 0, 0}}); }
  // Judges a voltage and starts the collection afresh.
  void judge(double volts) noexcept;
  // Judges the period that ends now from what the streaming routines collected, and queues the
  // chain's next call.
  void judgePeriod() noexcept;
  double presentVolts() noexcept;
  std::int32_t announcedBlock() const noexcept;
  void settleEnded() noexcept;
  void requestSleep() noexcept;
  std::int32_t samplesIn(std::int32_t offset, std::int32_t count) const noexcept;
  std::int32_t samplesToRead(std::int32_t offset, std::int32_t count) const noexcept;
  void addSamples(std::int32_t offset, std::int32_t count) noexcept;
  bool countDownSettle(std::int32_t samples) noexcept;

  // Where the input stands: streaming; static, collecting one more block; or static and asleep.
  enum class Phase : std::uint8_t { Streaming, Settling, Idle };

  // The last computed voltage, kept in double: rounded to float, a sample of 0.1 V (0.01f, as a
  // host stores it) came out at 0.100000001 V, unequal to a threshold of 0.1.
  double volts_ = 0.0;
  std::int32_t sampleCount_ = 0;  // samples in sampleSum_ since the last reset
  std::int32_t settleCountdown_ = 0;
  Phase phase_ = Phase::Idle;
  float startSample_ = 0.0f;
  float endSample_ = 0.0f;
  // Kept in double: a float sum, rounded after every addition, lets the mean of a held input
  // drift from its value (a held 1 V averaged to 0.99999 V over one 40 Hz period).
  double sampleSum_ = 0.0;
  float hostSampleRate_ = 0.0f;  // taken once in open
  PeriodChain chain_;

  bool inert_ = true;
};

}  // namespace vorlanx
