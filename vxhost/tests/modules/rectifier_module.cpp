// A module without a GUI side, written from the binary interface alone: makeModule makes a DSP
// instance and nothing else. It rectifies the audio input "In" onto the audio output "Out" (the
// "Mode" Half keeps the positive half, Full folds the negative one up) and reports on the Bool
// "Negative", a DSP-side output no GUI pin follows, whether the last sample of a block was below 0.
//
//   row dsp name        direction type         default
//     0   0 "In"        In        AudioStream
//     1   1 "Mode"      Property  List         1 = Full   Half, Full
//     2   2 "Out"       Out       AudioStream
//     3   3 "Negative"  Out       Bool

#include <cstdint>

#include "plain_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

using namespace vorlanx;

namespace {

constexpr std::int32_t InPin = 0;
constexpr std::int32_t OutPin = 2;
constexpr std::int32_t NegativePin = 3;

struct RectifierDsp {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  float* in = nullptr;
  std::int16_t mode = 1;  // 0 Half, anything else Full
  float* out = nullptr;
  std::uint8_t negative = 0;

  void report(std::int32_t pin, std::int32_t state, std::int32_t clock) {
    host(&descriptor, DspHostOpcode::SetPinState, pin, state,
         reinterpret_cast<void*>(static_cast<std::intptr_t>(clock)), 0.0f);
  }
};

constexpr vxhost::test_module::PlainRow rows[] = {
    {"In", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Mode", PinDirection::Property, PinDataType::List, "1", "Half,Full", 0},
    {"Out", PinDirection::Out, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Negative", PinDirection::Out, PinDataType::Bool, nullptr, nullptr, 0},
};

extern "C" void VORLANX_CALL process(void* object, std::int32_t offset, std::int32_t count) {
  auto* self = static_cast<RectifierDsp*>(object);
  if (self->in == nullptr || self->out == nullptr || offset < 0 || count <= 0) return;
  for (std::int32_t i = offset; i < offset + count; ++i) {
    const float x = self->in[i];
    self->out[i] = x >= 0.0f ? x : (self->mode == 0 ? 0.0f : -x);
  }
  const std::uint8_t negative = self->in[offset + count - 1] < 0.0f ? 1 : 0;
  if (negative == self->negative) return;
  self->negative = negative;
  const auto clock = static_cast<std::int32_t>(
      self->host(&self->descriptor, DspHostOpcode::SampleClock, 0, 0, nullptr, 0.0f));
  self->report(NegativePin, PinState::OneShot, clock + count - 1);
}

extern "C" void VORLANX_CALL onEvent(void* object, HostEvent* event) {
  auto* self = static_cast<RectifierDsp*>(object);
  if (event == nullptr || event->type != HostEventType::PinState) return;
  const auto pin = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(event->pointer));
  if (pin == InPin)
    self->report(OutPin,
                 event->int1 == PinState::Streaming ? PinState::Streaming : PinState::Static,
                 event->time);
}

extern "C" HostResult VORLANX_CALL dspDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t, void* pointer,
                                               float) {
  auto* self = static_cast<RectifierDsp*>(descriptor->object);
  switch (opcode) {
    case 1:
      delete self;
      return 1;
    case 6: {
      void* const variables[] = {&self->in, &self->mode, &self->out, &self->negative};
      return vxhost::test_module::describeRow(rows, 4, variables, index, pointer);
    }
    default:
      return 0;
  }
}

const char name[] = "Rectifier";
const char about[] = "Rectifies its input; a module with no GUI side.";

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  return vxhost::test_module::describeOnlyModule(number, record, name, name, about);
}

// Only a DSP instance: a GUI instance is asked for in vain.
extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void* reserved) {
  if (number != 0 || kind != 1) return nullptr;
  return vxhost::test_module::newDspWithHost<RectifierDsp>(&dspDispatch, &process, &onEvent,
                                                           callback, reserved);
}
