// A module that misbehaves on purpose, for the host's self-protection tests. Its property "Mode"
// picks the fault: 0 re-queues every event it receives at the clock it is delivered at, so the
// host would deliver at one clock for ever; 1 queues far more events at open than a host keeps.

#include <cstdint>
#include <cstring>

#include "plain_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

using namespace vorlanx;

namespace {

// The host drives this module through dspDispatch and onEvent, and both send their faults back
// through the one callback kept in FloodingDsp. The value of the bound mode field decides which of
// them misbehaves: onEvent answers deliveries in mode 0, and the open call floods the queue in
// mode 1. Any other value leaves both quiet. The audio routine does no work, so the faults come
// from events alone.
constexpr std::int32_t OpenedQueueLength = 100000;

struct FloodingDsp {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  std::uint8_t out = 0;
  std::uint8_t in = 0;
  std::int32_t mode = 0;
  float* input = nullptr;

  // The callback is called without a null check, so host must be set before the first post or
  // clock query; makeModule does this right after creation.
  HostResult call(std::int32_t opcode, void* pointer = nullptr) {
    return host(&descriptor, opcode, 0, 0, pointer, 0.0f);
  }
  void post(std::int32_t time) {
    // The event lives in this stack frame, so its address is valid only until the call returns.
    HostEvent event{time, 99, 0, 0, nullptr, nullptr};
    call(DspHostOpcode::QueueEvent, &event);
  }
};

constexpr vxhost::test_module::PlainRow rows[] = {
    {"Out", PinDirection::Out, PinDataType::Bool, nullptr, nullptr, 0},
    {"In", PinDirection::In, PinDataType::Bool, nullptr, nullptr, PinFlag::GuiSide},
    {"Mode", PinDirection::Property, PinDataType::Value32, "0", nullptr, 0},
    {"Input", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
};

extern "C" void VORLANX_CALL idle(void*, std::int32_t, std::int32_t) {}

extern "C" void VORLANX_CALL onEvent(void* object, HostEvent*) {
  auto* self = static_cast<FloodingDsp*>(object);
  // Each delivery posts exactly one successor, so this path never drains the queue but does not
  // make it grow either. Mode 1 skips it, so its flood is not multiplied on delivery.
  if (self->mode == 0)
    self->post(static_cast<std::int32_t>(self->call(DspHostOpcode::SampleClock)));
}

extern "C" HostResult VORLANX_CALL dspDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t, void* pointer,
                                               float) {
  auto* self = static_cast<FloodingDsp*>(descriptor->object);
  switch (opcode) {
    case 0:
      if (self->mode == 1) {
        // The times run from 1000 to 100999, one event per clock, all posted before the open call
        // returns.
        for (std::int32_t i = 0; i < OpenedQueueLength; ++i) self->post(1000 + i);
      }
      return 0;
    case 1:
      delete self;
      return 1;
    case 6: {
      // The addresses must keep the order of rows, and the 4 below must match the length of both
      // arrays.
      void* const variables[] = {&self->out, &self->in, &self->mode, &self->input};
      return vxhost::test_module::describeRow(rows, 4, variables, index, pointer);
    }
    default:
      return 0;
  }
}

extern "C" HostResult VORLANX_CALL guiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t, std::int32_t, void*, float) {
  return vxhost::test_module::plainGuiDispatch(descriptor, opcode);
}

const char name[] = "Flooding test module";

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  if (number != 0 || record == nullptr) return 0;
  record->moduleName = name;
  record->moduleId = name;
  record->aboutText = name;
  return 1;
}

extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void*) {
  if (number != 0) return nullptr;
  if (kind == 1) {
    FloodingDsp* self = nullptr;
    void* descriptor = vxhost::test_module::newDsp(&dspDispatch, &idle, &onEvent, nullptr, &self);
    // self stays null if no object was made, so the callback is stored only when there is one.
    if (self != nullptr) self->host = callback;
    return descriptor;
  }
  if (kind == 2)
    return vxhost::test_module::newGui<vxhost::test_module::PlainGui>(&guiDispatch, nullptr);
  return nullptr;
}
