#pragma once
// A finished run, gathered from the patch and its input into what the outputs show: changes of
// "Bool" with the input voltage, the stretches the instance slept, and the property values over
// time.

#include <cstdint>
#include <string>
#include <vector>

#include "vxhost/lib/patch.h"
#include "vxhost/signal/signal.h"

namespace vxhost {

struct BoolChange {
  std::int64_t clock = 0;
  std::int32_t value = 0;  // 0 or 1 as written; any other value counts as true
};

struct PropertyChange {
  std::int64_t clock = 0;
  std::int32_t row = 0;
  PinValue value;
};

struct SleepSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;  // the clock of the waking event, or the end of the run
};

struct RunRecord {
  std::string modulePath;
  std::string moduleName;
  std::string signalText;
  double sampleRate = 0.0;
  std::int32_t blockSize = 0;
  std::int64_t samples = 0;
  const PinLayout* layout = nullptr;
  const Signal* signal = nullptr;
  const RunLog* log = nullptr;

  std::int32_t boolRow = -1;       // the GUI pin named "Bool"; -1 when the module has none
  std::int32_t thresholdRow = -1;  // the property named "Threshold (TH)"; -1 when none
  std::int32_t linkRow = -1;       // the DSP end of the DSP-to-GUI link
  std::vector<BoolChange> boolChanges;  // the first write, then every write that changed the value
  std::uint64_t boolWrites = 0;
  std::vector<std::pair<std::int32_t, PinValue>> initialProperties;  // row and start value
  std::vector<PropertyChange> propertyChanges;
  std::vector<SleepSpan> sleeps;

  // The value of "Bool" after every write caused at or before clock (0 before the first).
  std::int32_t boolAt(std::int64_t clock) const noexcept;
  // The property's value at clock, after the changes delivered at or before it.
  PinValue propertyAt(std::int32_t row, std::int64_t clock) const noexcept;
  double seconds(std::int64_t clock) const noexcept { return static_cast<double>(clock) / sampleRate; }
};

// Gathers the record of a patch that has run `samples` samples fed by signal; both must outlive it.
RunRecord gatherRunRecord(const Patch& patch, const Signal& signal, std::int64_t samples,
                          std::string signalText);

}  // namespace vxhost
