// A module with many audio pins and names a host must take as they are, written from the binary
// interface alone: four audio outputs first, then eight audio inputs, the last of which is flagged
// to auto-duplicate, so a host that reports more DSP pins than the table's twelve gives it further
// inputs (unbound: their buffers come from host opcode 7). Names hold blanks, punctuation, UTF-8
// ("×", "ü", "…") and a byte that is no UTF-8 ("\xE9" in "caf\xE9").
//
//   row dsp name                     direction  content
//     0   0 "Sum (all)"              Out        the sum of every input, surplus ones included
//     1   1 "1 × 2"                  Out        "In 1" times "in-2"
//     2   2 "  spaced  out  "        Out        " blank start" less "comma, and; semicolon"
//     3   3 "Extra, only"            Out        the sum of the surplus inputs alone
//     4   4 "In 1"                   In
//     5   5 "in-2"                   In
//     6   6 " blank start"           In
//     7   7 "comma, and; semicolon"  In
//     8   8 "quote \"q\""            In
//     9   9 "Grüße"                  In
//    10  10 "caf\xE9"                In
//    11  11 "More…"                  In         AutoDuplicate

#include <cstdint>

#include "plain_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

using namespace vorlanx;

namespace {

constexpr std::int32_t Outputs = 4;
constexpr std::int32_t Inputs = 8;
constexpr std::int32_t TableRows = Outputs + Inputs;
constexpr std::int32_t MostSurplus = 64;

constexpr std::int32_t In = PinDirection::In;
constexpr std::int32_t Out = PinDirection::Out;
constexpr std::int32_t Audio = PinDataType::AudioStream;

constexpr vxhost::test_module::PlainRow rows[TableRows] = {
    {"Sum (all)", Out, Audio, nullptr, nullptr, 0},
    {"1 \xC3\x97 2", Out, Audio, nullptr, nullptr, 0},
    {"  spaced  out  ", Out, Audio, nullptr, nullptr, 0},
    {"Extra, only", Out, Audio, nullptr, nullptr, 0},
    {"In 1", In, Audio, nullptr, nullptr, 0},
    {"in-2", In, Audio, nullptr, nullptr, 0},
    {" blank start", In, Audio, nullptr, nullptr, 0},
    {"comma, and; semicolon", In, Audio, nullptr, nullptr, 0},
    {"quote \"q\"", In, Audio, nullptr, nullptr, 0},
    {"Gr\xC3\xBC\xC3\x9F"
     "e",
     In, Audio, nullptr, nullptr, 0},
    {"caf\xE9", In, Audio, nullptr, nullptr, 0},
    {"More\xE2\x80\xA6", In, Audio, nullptr, nullptr, PinFlag::AutoDuplicate},
};

struct ManyPins {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  float* out[Outputs] = {};
  float* in[Inputs] = {};
  std::int32_t surplus = 0;
  std::int32_t streaming = 0;  // one bit per table input

  float* surplusBuffer(std::int32_t k) {
    return reinterpret_cast<float*>(
        host(&descriptor, DspHostOpcode::PinBuffer, TableRows + k, 0, nullptr, 0.0f));
  }
};

extern "C" void VORLANX_CALL process(void* object, std::int32_t offset, std::int32_t count) {
  auto* self = static_cast<ManyPins*>(object);
  if (offset < 0 || count <= 0) return;
  for (float* buffer : self->out) {
    if (buffer == nullptr) return;
  }
  for (float* buffer : self->in) {
    if (buffer == nullptr) return;
  }
  float* extra[MostSurplus] = {};
  for (std::int32_t k = 0; k < self->surplus; ++k) extra[k] = self->surplusBuffer(k);
  for (std::int32_t i = offset; i < offset + count; ++i) {
    float surplus = 0.0f;
    for (std::int32_t k = 0; k < self->surplus; ++k)
      surplus += extra[k] != nullptr ? extra[k][i] : 0.0f;
    float sum = surplus;
    for (float* buffer : self->in) sum += buffer[i];
    self->out[0][i] = sum;
    self->out[1][i] = self->in[0][i] * self->in[1][i];
    self->out[2][i] = self->in[2][i] - self->in[3][i];
    self->out[3][i] = surplus;
  }
}

extern "C" void VORLANX_CALL onEvent(void* object, HostEvent* event) {
  auto* self = static_cast<ManyPins*>(object);
  if (event == nullptr || event->type != HostEventType::PinState) return;
  const auto pin = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(event->pointer));
  if (pin < Outputs || pin >= TableRows) return;
  const std::int32_t bit = 1 << (pin - Outputs);
  self->streaming =
      event->int1 == PinState::Streaming ? self->streaming | bit : self->streaming & ~bit;
  const std::int32_t state = self->streaming != 0 ? PinState::Streaming : PinState::Static;
  for (std::int32_t out = 0; out < Outputs; ++out) {
    self->host(&self->descriptor, DspHostOpcode::SetPinState, out, state,
               reinterpret_cast<void*>(static_cast<std::intptr_t>(event->time)), 0.0f);
  }
}

extern "C" HostResult VORLANX_CALL dspDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t, void* pointer,
                                               float) {
  auto* self = static_cast<ManyPins*>(descriptor->object);
  switch (opcode) {
    case 0: {
      const auto count = static_cast<std::int32_t>(
          self->host(descriptor, DspHostOpcode::PinCount, 0, 0, nullptr, 0.0f));
      self->surplus = count > TableRows
                          ? (count - TableRows < MostSurplus ? count - TableRows : MostSurplus)
                          : 0;
      return 0;
    }
    case 1:
      delete self;
      return 1;
    case 6: {
      void* variables[TableRows] = {};
      for (std::int32_t k = 0; k < Outputs; ++k) variables[k] = &self->out[k];
      for (std::int32_t k = 0; k < Inputs; ++k) variables[Outputs + k] = &self->in[k];
      return vxhost::test_module::describeRow(rows, TableRows, variables, index, pointer);
    }
    default:
      return 0;
  }
}

extern "C" HostResult VORLANX_CALL guiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t, std::int32_t, void*, float) {
  return vxhost::test_module::plainGuiDispatch(descriptor, opcode);
}

const char name[] = "Many pins";
const char about[] =
    "Eight audio inputs, the last one duplicated on demand, and four audio outputs.";

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  return vxhost::test_module::describeOnlyModule(number, record, name, name, about);
}

extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void* reserved) {
  if (number != 0) return nullptr;
  if (kind == 1) {
    return vxhost::test_module::newDspWithHost<ManyPins>(&dspDispatch, &process, &onEvent, callback,
                                                         reserved);
  }
  if (kind == 2)
    return vxhost::test_module::newGui<vxhost::test_module::PlainGui>(&guiDispatch, reserved);
  return nullptr;
}
