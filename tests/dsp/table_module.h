#pragma once
// A DSP class whose pin table is given by the test. It records which rows the framework asks for,
// whether each record arrived cleared, and every pin that reaches the state-change hook, with the
// state the hook saw.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/dsp_instance.h"

namespace vorlanx::test {

inline PinProperties pinRow(std::int32_t dataType, std::uint32_t flags = 0,
                            void* variable = nullptr) {
  PinProperties row{};
  row.variable = variable;
  row.direction = PinDirection::In;
  row.dataType = dataType;
  row.name = "test pin";
  row.flags = flags;
  return row;
}

class TableModule : public DspModuleBase {
 public:
  explicit TableModule(std::vector<PinProperties> table, HostCallback callback = hostCallback())
      : DspModuleBase(callback, nullptr), table_(std::move(table)) {}

  // Writes the words a row describes, like a real table: the reserved word never, the texts only
  // where the row has them.
  bool getPinProperties(std::int32_t index, PinProperties* out) noexcept override {
    asked.push_back(index);
    PinProperties zero{};
    arrivedCleared.push_back(out != nullptr && std::memcmp(out, &zero, sizeof zero) == 0);
    if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= table_.size()) {
      return false;
    }
    const PinProperties& row = table_[static_cast<std::size_t>(index)];
    out->variable = row.variable;
    out->direction = row.direction;
    out->dataType = row.dataType;
    out->name = row.name;
    if (row.defaultText != nullptr) out->defaultText = row.defaultText;
    if (row.listText != nullptr) out->listText = row.listText;
    out->flags = row.flags;
    return true;
  }

  void onPinStateChange(DspPin* pin) noexcept override {
    seen.push_back({pin, pin != nullptr ? pin->state : -1});
  }

  // Opened by the host, which answers the pin-count request with count.
  void openWith(vxhost::DspInstance& host, std::int32_t count) {
    host.setPinCountAnswer(count);
    asked.clear();
    arrivedCleared.clear();
    host.open();
  }

  struct StateSeen {
    DspPin* pin;
    std::int32_t state;
  };
  std::vector<std::int32_t> asked;
  std::vector<bool> arrivedCleared;
  std::vector<StateSeen> seen;

 private:
  std::vector<PinProperties> table_;
};

inline HostEvent pinStateEvent(std::intptr_t dspIndex, std::int32_t state, std::int32_t time = 0) {
  return HostEvent{time, HostEventType::PinState,           state,
                   0,    reinterpret_cast<void*>(dspIndex), nullptr};
}

}  // namespace vorlanx::test
