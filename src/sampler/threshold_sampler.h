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
  std::uint8_t outValue;       // "DSP 2 GUI - Out": 0 or 1 after every judgement, 120 after open
  std::uint8_t inValue;        // "DSP 2 GUI - In": the GUI end of the link, never touched here
  float* voltsBuffer;          // "Volts": the input's buffer for the current block
  std::uint8_t boolValue;      // "Bool"
  std::int16_t samplingMethod; // "Sampling Method": 0 Start, 1 End, 2 Start/End, anything else All
  float sampleRateHz;          // "Sample Rate (Hz)": periods per second, clamped in place
  std::int16_t falseIfMode;    // "Output FALSE if ": 1 TH or Less, anything else Eq to TH=0
  float threshold;             // "Threshold (TH)", in volts
  std::uint8_t invert;         // "Invert output"

 private:
  // The period routine, run by its delayed call; the word it is queued with.
  void onSamplePeriod() noexcept;
  static const MemberRoutine periodRoutine_;
  // Judges the last voltage against the threshold, stores 0 or 1 in outValue and reports it.
  void evaluateOutput() noexcept;
  void restart(std::int32_t voltsState) noexcept;
  void newPeriod() noexcept;
  void select(ProcessRoutine routine) noexcept { setProcess({routine, {0, 0, 0}}); }
  void queuePeriodCall(std::int32_t now, std::int32_t samplesAhead) noexcept;
  // True when a delivered period call is the chain's and due; the chain's call delivered up to a
  // block early is put off, and every other call left alone.
  bool chainCallIsDue(std::int32_t now) noexcept;
  std::int32_t announcedBlock() const noexcept;
  void requestSleep() noexcept;
  std::int32_t samplesIn(std::int32_t offset, std::int32_t count) const noexcept;
  void addSamples(std::int32_t offset, std::int32_t count) noexcept;
  bool countDownSettle(std::int32_t samples) noexcept;

  float volts_ = 0.0f;          // the last computed voltage
  std::int32_t sampleCount_ = 0;  // samples in sampleSum_ since the last reset
  std::int32_t settleCountdown_ = 0;
  std::uint8_t idle_ = 1;       // 1 while no chain of period calls is to continue
  float startSample_ = 0.0f;
  float endSample_ = 0.0f;
  // Kept in double: a float sum, rounded after every addition, lets the mean of a held input
  // drift from its value (a held 1 V averaged to 0.99999 V over one 40 Hz period).
  double sampleSum_ = 0.0;
  std::int32_t periodSamples_ = 1;  // samples from one period call to the next, at least 1
  float hostSampleRate_ = 0.0f;     // taken once in open

  bool inert_ = true;
  // The chain of period calls is keyed on the host's clock, not on the time word a delivered call
  // carries: hosts round that word, replace it with the clock of delivery, deliver a call late or
  // twice. The chain has at most one call pending, due at periodCallDue_; a call delivered when
  // none is pending, at the clock the chain last acted at, or long before the due clock is left
  // over from an earlier spell of streaming or delivered twice, and does nothing.
  bool periodCallPending_ = false;
  std::int32_t periodCallDue_ = 0;
  std::int32_t periodCallPutOffTo_ = 0;  // where the pending call was last put off to, or its due clock
  std::int32_t periodCallBlock_ = 1;  // the block size when the pending call was queued
  std::int32_t chainActedAt_ = 0;
};

}  // namespace vorlanx
