// A gain written from the binary interface alone, with no module framework: the audio input "In"
// times the property "Gain" on the audio output "Out", both buffers bound to variables. Its GUI
// side does nothing but close. It reports Out streaming while In streams, and static otherwise.
//
//   row dsp name    direction type         default
//     0   0 "In"    In        AudioStream
//     1   1 "Gain"  Property  Float        1
//     2   2 "Out"   Out       AudioStream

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

// Two paths meet in GainDsp: process multiplies samples through the bound buffer pointers, while
// onEvent follows pin states and has reportOut tell the host the state of the output. The two
// share no state beyond the object itself, so a block's samples do not depend on the reported
// state. These three numbers must match the order of rows and of the variables in dspDispatch.
constexpr std::int32_t InPin = 0;
constexpr std::int32_t GainPin = 1;
constexpr std::int32_t OutPin = 2;

struct GainDsp {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  float* in = nullptr;
  // The starting value agrees with the "1" that the Gain row gives as its default.
  float gain = 1.0f;
  float* out = nullptr;
  // Starting as Static means a Gain event that comes before any In event reports a static output.
  std::int32_t inState = PinState::Static;

  void reportOut(std::int32_t clock) {
    // Every state other than Streaming becomes Static, so a OneShot on the input is not passed on
    // as such.
    const std::int32_t state =
        inState == PinState::Streaming ? PinState::Streaming : PinState::Static;
    // The pointer argument carries the clock as a number, not an address; widening to intptr_t
    // first gives the cast an integer of pointer size.
    host(&descriptor, DspHostOpcode::SetPinState, OutPin, state,
         reinterpret_cast<void*>(static_cast<std::intptr_t>(clock)), 0.0f);
  }
};

constexpr vxhost::test_module::PlainRow rows[] = {
    {"In", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Gain", PinDirection::Property, PinDataType::Float, "1", nullptr, 0},
    {"Out", PinDirection::Out, PinDataType::AudioStream, nullptr, nullptr, 0},
};

extern "C" void VORLANX_CALL process(void* object, std::int32_t offset, std::int32_t count) {
  auto* self = static_cast<GainDsp*>(object);
  // With a buffer missing the block is left unwritten, and a negative offset would index before
  // the buffers. A count of zero or less simply runs no loop.
  if (self->in == nullptr || self->out == nullptr || offset < 0) return;
  // The offset counts from the start of both buffers: offset 64 with count 32 handles samples 64
  // to 95.
  for (std::int32_t i = offset; i < offset + count; ++i) self->out[i] = self->in[i] * self->gain;
}

extern "C" void VORLANX_CALL onEvent(void* object, HostEvent* event) {
  auto* self = static_cast<GainDsp*>(object);
  if (event == nullptr || event->type != HostEventType::PinState) return;
  // For a pin state event the pointer field holds the pin number, so it is converted back and
  // never dereferenced.
  const auto pin = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(event->pointer));
  // The new state is stored before the report, so the report already reflects it. If In starts
  // streaming at clock 480, Out is reported streaming at 480; a Gain event at 500 then reports it
  // streaming again at 500. Events for Out are ignored, so a report cannot set off another.
  if (pin == InPin) self->inState = event->int1;
  if (pin == InPin || pin == GainPin) self->reportOut(event->time);
}

extern "C" HostResult VORLANX_CALL dspDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t, void* pointer,
                                               float) {
  auto* self = static_cast<GainDsp*>(descriptor->object);
  switch (opcode) {
    case 1:
      delete self;
      return 1;
    case 6: {
      void* const variables[] = {&self->in, &self->gain, &self->out};
      return vxhost::test_module::describeRow(rows, 3, variables, index, pointer);
    }
    default:
      return 0;
  }
}

extern "C" HostResult VORLANX_CALL guiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t, std::int32_t, void*, float) {
  return vxhost::test_module::plainGuiDispatch(descriptor, opcode);
}

const char name[] = "Gain";
const char id[] = "Test Gain";
const char about[] = "A gain: Out is In times Gain.";

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  return vxhost::test_module::describeOnlyModule(number, record, name, id, about);
}

extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void* reserved) {
  if (number != 0) return nullptr;
  if (kind == 1) {
    return vxhost::test_module::newDspWithHost<GainDsp>(&dspDispatch, &process, &onEvent, callback,
                                                        reserved);
  }
  if (kind == 2)
    return vxhost::test_module::newGui<vxhost::test_module::PlainGui>(&guiDispatch, reserved);
  return nullptr;
}
