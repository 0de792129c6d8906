// A module with one fault of its own, built once per fault (HOSTILE_FAULT), for the tests of what
// the tool keeps safe from a module. Otherwise it is plain: a Bool output it toggles and reports
// in every block, a GUI-side input, and an audio input.
//
//   1 exit(0) in its 20th block            2 _exit(0) in its 20th block
//   3 exit(0) when opened                  4 abort() in its 20th block
//   5 prints to standard output in every call, through stdio and straight to descriptor 1
//   6 terminal escapes in its name, about text, a pin name and a list item

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "plain_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

#if defined(_WIN32)
#include <io.h>
#define WRITE_STDOUT(text, size) _write(1, text, size)
#else
#include <unistd.h>
#define WRITE_STDOUT(text, size) (void)!write(1, text, size)
#endif

#ifndef HOSTILE_FAULT
#error "HOSTILE_FAULT picks the module's fault"
#endif

using namespace vorlanx;

namespace {

constexpr int Fault = HOSTILE_FAULT;
constexpr int FaultyBlock = 20;

void noise() {
  if (Fault != 5) return;
  std::printf("module noise through stdio\n");
  std::fflush(stdout);
  WRITE_STDOUT("module noise through descriptor 1\n", 34);
}

struct HostileDsp {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  std::uint8_t out = 0;
  std::uint8_t in = 0;
  std::int16_t choice = 0;
  float* input = nullptr;
  int blocks = 0;
};

constexpr vxhost::test_module::PlainRow rows[] = {
    {Fault == 6 ? "Out\x1b[2J" : "Out", PinDirection::Out, PinDataType::Bool, nullptr, nullptr, 0},
    {"In", PinDirection::In, PinDataType::Bool, nullptr, nullptr, PinFlag::GuiSide},
    {"Choice", PinDirection::Property, PinDataType::List, "0",
     Fault == 6 ? "plain,\x1b[5mblink\x07" : "plain,other", 0},
    {"Input", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
};

extern "C" void VORLANX_CALL process(void* object, std::int32_t offset, std::int32_t) {
  auto* self = static_cast<HostileDsp*>(object);
  noise();
  if (++self->blocks == FaultyBlock) {
    if (Fault == 1) std::exit(0);
    if (Fault == 2) _exit(0);
    if (Fault == 4) std::abort();
  }
  self->out = self->out == 0 ? 1 : 0;
  const HostResult clock =
      self->host(&self->descriptor, DspHostOpcode::SampleClock, 0, 0, nullptr, 0.0f);
  self->host(&self->descriptor, DspHostOpcode::SetPinState, 0, PinState::OneShot,
             reinterpret_cast<void*>(static_cast<std::intptr_t>(clock + offset)), 0.0f);
}

extern "C" void VORLANX_CALL onEvent(void*, HostEvent*) { noise(); }

extern "C" HostResult VORLANX_CALL dspDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t, void* pointer,
                                               float) {
  auto* self = static_cast<HostileDsp*>(descriptor->object);
  noise();
  switch (opcode) {
    case 0:
      if (Fault == 3) std::exit(0);
      return 0;
    case 1:
      delete self;
      return 1;
    case 6: {
      void* const variables[] = {&self->out, &self->in, &self->choice, &self->input};
      return vxhost::test_module::describeRow(rows, 4, variables, index, pointer);
    }
    default:
      return 0;
  }
}

extern "C" HostResult VORLANX_CALL guiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t, std::int32_t, void*, float) {
  noise();
  return vxhost::test_module::plainGuiDispatch(descriptor, opcode);
}

const char* const name = Fault == 6 ? "Hostile\x1b[2J\x1b[31m module\r" : "Hostile test module";
const char* const about = Fault == 6 ? "About\x1b[2J\nsecond\x9b"
                                       "2J line"
                                     : "A module with one fault";

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  noise();
  if (number != 0 || record == nullptr) return 0;
  record->moduleName = name;
  record->moduleId = "hostile";
  record->aboutText = about;
  return 1;
}

extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void*) {
  noise();
  if (number != 0) return nullptr;
  if (kind == 1) {
    HostileDsp* self = nullptr;
    void* descriptor =
        vxhost::test_module::newDsp(&dspDispatch, &process, &onEvent, nullptr, &self);
    if (self != nullptr) self->host = callback;
    return descriptor;
  }
  if (kind == 2)
    return vxhost::test_module::newGui<vxhost::test_module::PlainGui>(&guiDispatch, nullptr);
  return nullptr;
}
