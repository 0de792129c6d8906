// A module of another shape than Vorlanx, for showing that the host and the validator serve any
// module of this ABI: two audio inputs mixed by a "Balance", measured twenty times a second by the
// chosen "Measure", and the level in volts carried as a Float through the DSP-to-GUI link to a
// GUI-only output. Its properties live on the DSP side only, its GUI-only rows bind no variable,
// and it sleeps once both inputs hold still. It is built on the module framework.
//
//   row dsp name           direction type         default
//     0   0 "Level - Out"  Out       Float                  the DSP end of the link
//     1   - "Level - In"   In        Float                  the GUI end of the link
//     2   1 "Left"         In        AudioStream
//     3   2 "Right"        In        AudioStream
//     4   - "Level (V)"    Out       Float                  the GUI side's result
//     5   3 "Measure"      Property  List         0 = Peak  Peak (largest magnitude), Mean
//     6   4 "Balance"      Property  Float        0         -1 Left only, 0 both halves, 1 Right
//     only

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "dsp/dsp_module_base.h"
#include "dsp/routine_glue.h"
#include "entry/module_entry.h"
#include "gui/gui_module_base.h"
#include "sampler/pin_table.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/sample_clock.h"

#if defined(_WIN32)
#define LEVEL_METER_EXPORT __declspec(dllexport)
#else
#define LEVEL_METER_EXPORT __attribute__((visibility("default")))
#endif

using namespace vorlanx;

namespace {

struct Row {
  static constexpr std::int32_t LevelOut = 0;
  static constexpr std::int32_t LevelIn = 1;
  static constexpr std::int32_t Left = 2;
  static constexpr std::int32_t Right = 3;
  static constexpr std::int32_t LevelShown = 4;
  static constexpr std::int32_t Measure = 5;
  static constexpr std::int32_t Balance = 6;
};

struct DspIndex {
  static constexpr std::int32_t LevelOut = 0;
  static constexpr std::int32_t Left = 1;
  static constexpr std::int32_t Right = 2;
  static constexpr std::int32_t Measure = 3;
  static constexpr std::int32_t Balance = 4;
  static constexpr std::int32_t Count = 5;
};

// Rows of the same form as Vorlanx's table, written into the record by its describePin.
constexpr PinRow meterRows[] = {
    {"Level - Out", PinDirection::Out, PinDataType::Float, nullptr, nullptr, 0},
    {"Level - In", PinDirection::In, PinDataType::Float, nullptr, nullptr, PinFlag::GuiSide},
    {"Left", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Right", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Level (V)", PinDirection::Out, PinDataType::Float, nullptr, nullptr, PinFlag::GuiSide},
    {"Measure", PinDirection::Property, PinDataType::List, "0", "Peak,Mean", 0},
    {"Balance", PinDirection::Property, PinDataType::Float, "0", nullptr, 0},
};

constexpr double VoltsPerUnit = 10.0;
constexpr double ReportsPerSecond = 20.0;
// Keeps a period inside the 32-bit sample clock's reach whatever rate the host announces.
constexpr double LongestPeriod = 1 << 24;

// Clocks are the host's 32-bit sample clock, which wraps.
std::int32_t clockPlus(std::int32_t clock, std::int32_t samples) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) +
                                   static_cast<std::uint32_t>(samples));
}

class LevelMeter final : public DspModuleBase {
 public:
  LevelMeter(HostCallback callback, void* hostReserved) noexcept
      : DspModuleBase(callback, hostReserved) {
    acceptMemberRoutines(memberRoutineTable<&LevelMeter::onPeriod>);
  }

  bool getPinProperties(std::int32_t index, PinProperties* out) noexcept override {
    if (out == nullptr || index < 0 || index >= static_cast<std::int32_t>(std::size(meterRows)))
      return false;
    // GUI-only rows have no storage on this side.
    void* const variables[] = {&levelOut, nullptr,  &leftBuffer, &rightBuffer,
                               nullptr,   &measure, &balance};
    describePin(meterRows[index], variables[index], *out);
    return true;
  }

  void open() noexcept override {
    DspModuleBase::open();
    // A host that reports fewer pins than the table has gets an instance that does nothing.
    inert_ = pinCount() < DspIndex::Count;
    levelOut = 0.0f;
    const double rate = sampleRate();
    period_ = static_cast<std::int32_t>(
        std::clamp(rate >= 1.0 ? rate / ReportsPerSecond : 1.0, 1.0, LongestPeriod));
    pending_ = false;
    streaming_ = false;
    weigh();
    selectCollector();
  }

  void onPinStateChange(DspPin* pin) noexcept override {
    if (inert_) return;
    switch (pin->dspIndex) {
      case DspIndex::Left:
      case DspIndex::Right:
        streaming_ = pinAt(DspIndex::Left)->state == PinState::Streaming ||
                     pinAt(DspIndex::Right)->state == PinState::Streaming;
        if (streaming_) {
          if (!pending_) {
            clear();
            queuePeriod(clockPlus(sampleClock(), period_));
          }
        } else {
          measureNow();
        }
        return;
      case DspIndex::Measure:
        clear();
        selectCollector();
        if (!streaming_) measureNow();
        return;
      case DspIndex::Balance:
        weigh();
        if (!streaming_) measureNow();
        return;
      default:
        return;
    }
  }

  // The period routine: the level of the samples collected since the last one.
  void onPeriod() noexcept {
    // The chain's call is the pending one, delivered from the start of the block that holds its
    // time on, whatever time word the host gives it (hosts differ in both).
    if (inert_ || !pending_ || clockDistance(due_, sampleClock()) <= -blockSize()) return;
    pending_ = false;
    if (measuresMean()) {
      if (count_ > 0) report(sum_ * VoltsPerUnit / static_cast<double>(count_));
    } else {
      report(peak_ * VoltsPerUnit);
    }
    clear();
    if (streaming_) queuePeriod(clockPlus(sampleClock(), period_));
  }

  void collectPeak(std::int32_t offset, std::int32_t count) noexcept {
    if (count <= 0 || offset < 0 || leftBuffer == nullptr || rightBuffer == nullptr) return;
    for (std::int32_t i = offset; i < offset + count; ++i)
      peak_ = std::max(peak_, std::fabs(mix(i)));
  }
  void collectMean(std::int32_t offset, std::int32_t count) noexcept {
    if (count <= 0 || offset < 0 || leftBuffer == nullptr || rightBuffer == nullptr) return;
    for (std::int32_t i = offset; i < offset + count; ++i) sum_ += mix(i);
    count_ += count;
  }

  float levelOut = 0.0f;
  float* leftBuffer = nullptr;
  float* rightBuffer = nullptr;
  std::int16_t measure = 0;  // 1 Mean, anything else Peak
  float balance = 0.0f;

 private:
  bool measuresMean() const noexcept { return measure == 1; }
  double mix(std::int32_t i) const noexcept {
    return leftWeight_ * leftBuffer[i] + rightWeight_ * rightBuffer[i];
  }

  // Balance outside -1 to 1 counts as its nearer end, NaN as the middle.
  void weigh() noexcept {
    const double b =
        std::isnan(balance) ? 0.0 : std::clamp(static_cast<double>(balance), -1.0, 1.0);
    leftWeight_ = (1.0 - b) / 2.0;
    rightWeight_ = (1.0 + b) / 2.0;
  }

  void selectCollector() noexcept {
    setProcess({measuresMean() ? processRoutine<&LevelMeter::collectMean>
                               : processRoutine<&LevelMeter::collectPeak>,
                {0, 0, 0}});
  }

  void clear() noexcept {
    peak_ = 0.0;
    sum_ = 0.0;
    count_ = 0;
  }

  // Both inputs hold still: their present values are the level until one of them moves, and
  // there is nothing to collect meanwhile.
  void measureNow() noexcept {
    pending_ = false;
    const double present = leftWeight_ * pinAt(DspIndex::Left)->currentStreamValue() +
                           rightWeight_ * pinAt(DspIndex::Right)->currentStreamValue();
    report((measuresMean() ? present : std::fabs(present)) * VoltsPerUnit);
    callHost(DspHostOpcode::Sleep, 0, 0, nullptr, 0.0f);
  }

  void report(double volts) noexcept {
    levelOut = static_cast<float>(volts);
    pinAt(DspIndex::LevelOut)->sendState(sampleClock(), PinState::OneShot);
  }

  void queuePeriod(std::int32_t time) noexcept {
    pending_ = true;
    due_ = time;
    postDelayedCall(time, memberRoutine<&LevelMeter::onPeriod>);
  }

  bool inert_ = true;
  bool streaming_ = false;
  // Only the call queued last continues the chain; one queued before the inputs held still is
  // ignored when it comes due.
  bool pending_ = false;
  std::int32_t due_ = 0;
  std::int32_t period_ = 1;
  double leftWeight_ = 0.5;
  double rightWeight_ = 0.5;
  double peak_ = 0.0;
  double sum_ = 0.0;
  std::int64_t count_ = 0;
};

class LevelMeterGui final : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;

  void initialise(bool flag) noexcept override {
    GuiModuleBase::initialise(flag);
    if (!flag) guiPin(Row::LevelShown).setValueFloat(0.0f);
  }
  void guiPinChanged(GuiPinRef* pin) noexcept override {
    if (pin == nullptr || pin->index != Row::LevelIn) return;
    guiPin(Row::LevelShown).setValueFloat(guiPin(Row::LevelIn).getValueFloat());
  }
};

const char name[] = "Level meter";
const char about[] =
    "Level meter - v0.1\n"
    "A test module of the vxhost tests: the level of two mixed inputs, twenty times a second.";

}  // namespace

extern "C" LEVEL_METER_EXPORT std::int32_t getModuleProperties(std::int32_t number,
                                                               ModuleProperties* record) {
  return describeModule(number, record, name, about);
}

extern "C" LEVEL_METER_EXPORT void* makeModule(std::int32_t number, std::int32_t kind,
                                               HostCallback callback, void* hostReserved) {
  return makeInstance<LevelMeter, LevelMeterGui>(number, kind, callback, hostReserved);
}
