// One module file holding three modules, written from the binary interface alone:
//
//   0 "Divider": the audio input "Signal" divided by the property "Divisor", reported once per
//     block when it changes over the DSP-to-GUI link, whose ends are rows 2 and 3 (with the flags
//     a link's ends carry), to the GUI-side output "Quotient".
//       row dsp name              direction type         default  flags
//         0   0 "Signal"          In        AudioStream
//         1   1 "Divisor"         Property  Float        2
//         2   2 "Quotient - Out"  Out       Float                 0x30100  link, DSP end
//         3   - "Quotient - In"   In        Float                 0x30500  link, GUI end
//         4   - "Quotient"        Out       Float                 GuiSide
//   1 "Crossing counter": counts the upward crossings of "Signal" through the property "Level" on
//     the DSP-side Value32 output "Crossings", reported when the count changes; no link.
//       row dsp name              direction type         default
//         0   0 "Signal"          In        AudioStream
//         1   1 "Level"           Property  Float        0
//         2   2 "Crossings"       Out       Value32
//   2 "Label": a GUI-only module (no DSP pins; its DSP instance only describes the table) whose
//     text property is shown on "Shown text", in capitals when "Capitals" is set, with its length.
//     The text pins are of data type 2, a type the binary interface leaves unnamed.
//       row dsp name              direction type         default  flags
//         0   - "Label text"      Property  2            hello    GuiSide
//         1   - "Capitals"        Property  Bool         0        GuiSide
//         2   - "Shown text"      Out       2                     GuiSide
//         3   - "Length"          Out       Value32               GuiSide

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "plain_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

using namespace vorlanx;
using vxhost::test_module::PlainRow;

namespace {

constexpr std::int32_t TextType = 2;
constexpr std::uint32_t LinkDspEnd = 0x30100;
constexpr std::uint32_t LinkGuiEnd = 0x30500;

void* clockWord(std::int32_t clock) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(clock));
}

// The sample clock of the last sample of the block now played.
std::int32_t lastClock(DspDescriptor* descriptor, HostCallback host, std::int32_t count) {
  return static_cast<std::int32_t>(
             host(descriptor, DspHostOpcode::SampleClock, 0, 0, nullptr, 0.0f)) +
         count - 1;
}

// --- module 0: the divider

constexpr PlainRow dividerRows[] = {
    {"Signal", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Divisor", PinDirection::Property, PinDataType::Float, "2", nullptr, 0},
    {"Quotient - Out", PinDirection::Out, PinDataType::Float, nullptr, nullptr, LinkDspEnd},
    {"Quotient - In", PinDirection::In, PinDataType::Float, nullptr, nullptr, LinkGuiEnd},
    {"Quotient", PinDirection::Out, PinDataType::Float, nullptr, nullptr, PinFlag::GuiSide},
};

struct Divider {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  float* signal = nullptr;
  float divisor = 2.0f;
  float quotient = 0.0f;
  bool reported = false;
};

extern "C" void VORLANX_CALL divide(void* object, std::int32_t offset, std::int32_t count) {
  auto* self = static_cast<Divider*>(object);
  if (self->signal == nullptr || offset < 0 || count <= 0) return;
  const float quotient = self->signal[offset + count - 1] / self->divisor;
  if (self->reported && quotient == self->quotient) return;
  self->quotient = quotient;
  self->reported = true;
  self->host(&self->descriptor, DspHostOpcode::SetPinState, 2, PinState::OneShot,
             clockWord(lastClock(&self->descriptor, self->host, count)), 0.0f);
}

extern "C" HostResult VORLANX_CALL dividerDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                                   std::int32_t index, std::int32_t, void* pointer,
                                                   float) {
  auto* self = static_cast<Divider*>(descriptor->object);
  if (opcode == 1) {
    delete self;
    return 1;
  }
  if (opcode != 6) return 0;
  void* const variables[] = {&self->signal, &self->divisor, &self->quotient, nullptr, nullptr};
  return vxhost::test_module::describeRow(dividerRows, 5, variables, index, pointer);
}

struct DividerGui {
  GuiDescriptor descriptor{};
  HostCallback host = nullptr;
};

// Carries the link's GUI end to the GUI-side output.
extern "C" HostResult VORLANX_CALL dividerGuiDispatch(GuiDescriptor* descriptor,
                                                      std::int32_t opcode, std::int32_t index,
                                                      std::int32_t, void*, float) {
  auto* self = static_cast<DividerGui*>(descriptor->object);
  if (opcode == 1) {
    delete self;
    return 1;
  }
  if (opcode != 7 || index != 3) return 0;
  float value = 0.0f;
  self->host(descriptor, GuiHostOpcode::GetValue, 3, 0, &value, 0.0f);
  self->host(descriptor, GuiHostOpcode::SetValue, 4, 0, nullptr, value);
  return 0;
}

// --- module 1: the crossing counter

constexpr PlainRow counterRows[] = {
    {"Signal", PinDirection::In, PinDataType::AudioStream, nullptr, nullptr, 0},
    {"Level", PinDirection::Property, PinDataType::Float, "0", nullptr, 0},
    {"Crossings", PinDirection::Out, PinDataType::Value32, nullptr, nullptr, 0},
};

struct CrossingCounter {
  DspDescriptor descriptor{};
  HostCallback host = nullptr;
  float* signal = nullptr;
  float level = 0.0f;
  std::int32_t crossings = 0;
  bool above = false;
};

extern "C" void VORLANX_CALL countCrossings(void* object, std::int32_t offset, std::int32_t count) {
  auto* self = static_cast<CrossingCounter*>(object);
  if (self->signal == nullptr || offset < 0 || count <= 0) return;
  const std::int32_t before = self->crossings;
  for (std::int32_t i = offset; i < offset + count; ++i) {
    const bool above = self->signal[i] > self->level;
    if (above && !self->above) ++self->crossings;
    self->above = above;
  }
  if (self->crossings == before) return;
  self->host(&self->descriptor, DspHostOpcode::SetPinState, 2, PinState::OneShot,
             clockWord(lastClock(&self->descriptor, self->host, count)), 0.0f);
}

extern "C" HostResult VORLANX_CALL counterDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                                   std::int32_t index, std::int32_t, void* pointer,
                                                   float) {
  auto* self = static_cast<CrossingCounter*>(descriptor->object);
  if (opcode == 1) {
    delete self;
    return 1;
  }
  if (opcode != 6) return 0;
  void* const variables[] = {&self->signal, &self->level, &self->crossings};
  return vxhost::test_module::describeRow(counterRows, 3, variables, index, pointer);
}

// --- module 2: the GUI-only label

constexpr PlainRow labelRows[] = {
    {"Label text", PinDirection::Property, TextType, "hello", nullptr, PinFlag::GuiSide},
    {"Capitals", PinDirection::Property, PinDataType::Bool, "0", nullptr, PinFlag::GuiSide},
    {"Shown text", PinDirection::Out, TextType, nullptr, nullptr, PinFlag::GuiSide},
    {"Length", PinDirection::Out, PinDataType::Value32, nullptr, nullptr, PinFlag::GuiSide},
};

// The DSP instance of a module whose pins all live on the GUI side: it only describes them.
struct TableOnly {
  DspDescriptor descriptor{};
};

extern "C" void VORLANX_CALL idle(void*, std::int32_t, std::int32_t) {}
extern "C" void VORLANX_CALL ignoreEvent(void*, HostEvent*) {}

extern "C" HostResult VORLANX_CALL labelDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                                 std::int32_t index, std::int32_t, void* pointer,
                                                 float) {
  if (opcode == 1) {
    delete static_cast<TableOnly*>(descriptor->object);
    return 1;
  }
  if (opcode != 6) return 0;
  void* const variables[] = {nullptr, nullptr, nullptr, nullptr};
  return vxhost::test_module::describeRow(labelRows, 4, variables, index, pointer);
}

struct LabelGui {
  GuiDescriptor descriptor{};
  HostCallback host = nullptr;

  void show() {
    const auto* text = reinterpret_cast<const char*>(
        host(&descriptor, GuiHostOpcode::GetText, 0, 0, nullptr, 0.0f));
    std::string shown = text != nullptr ? text : "";
    std::int32_t capitals = 0;
    host(&descriptor, GuiHostOpcode::GetValue, 1, 0, &capitals, 0.0f);
    if ((capitals & 0xFF) != 0) {
      for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    host(&descriptor, GuiHostOpcode::SetText, 2, 0, shown.data(), 0.0f);
    host(&descriptor, GuiHostOpcode::SetValue, 3, static_cast<std::int32_t>(shown.size()), nullptr,
         0.0f);
  }
};

extern "C" HostResult VORLANX_CALL labelGuiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                                    std::int32_t index, std::int32_t, void*,
                                                    float) {
  auto* self = static_cast<LabelGui*>(descriptor->object);
  if (opcode == 1) {
    delete self;
    return 1;
  }
  if (opcode == 0 || (opcode == 7 && (index == 0 || index == 1))) self->show();
  return 0;
}

extern "C" HostResult VORLANX_CALL plainGuiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                                    std::int32_t, std::int32_t, void*, float) {
  return vxhost::test_module::plainGuiDispatch(descriptor, opcode);
}

// --- the file's two exports

struct Identity {
  const char* name;
  const char* id;
  const char* about;
};

constexpr Identity identities[] = {
    {"Divider", "Test Divider", "Divides its input; the quotient reaches the GUI side."},
    {"Crossing counter", "Test Crossing Counter", "Counts upward crossings of a level."},
    {"Label", "Test Label", "Shows a text, on the GUI side alone."},
};
constexpr std::int32_t ModuleCount = 3;

template <class Dsp>
void* newDsp(DspDispatcherEntry dispatcher, ProcessRoutine process, HostCallback callback,
             void* reserved) {
  Dsp* self = nullptr;
  void* descriptor =
      vxhost::test_module::newDsp(dispatcher, process, &ignoreEvent, reserved, &self);
  if constexpr (requires { self->host; }) {
    if (self != nullptr) self->host = callback;
  }
  return descriptor;
}

template <class Gui>
void* newGui(GuiDispatcherEntry dispatcher, HostCallback callback, void* reserved) {
  Gui* self = nullptr;
  void* descriptor = vxhost::test_module::newGui(dispatcher, reserved, &self);
  if (self != nullptr) self->host = callback;
  return descriptor;
}

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  if (number < 0 || number >= ModuleCount || record == nullptr) return 0;
  const Identity& identity = identities[number];
  vxhost::test_module::describeModule(record, identity.name, identity.id, identity.about);
  return 1;
}

extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void* reserved) {
  if (kind == 1) {
    switch (number) {
      case 0:
        return newDsp<Divider>(&dividerDispatch, &divide, callback, reserved);
      case 1:
        return newDsp<CrossingCounter>(&counterDispatch, &countCrossings, callback, reserved);
      case 2:
        return newDsp<TableOnly>(&labelDispatch, &idle, callback, reserved);
      default:
        return nullptr;
    }
  }
  if (kind == 2) {
    switch (number) {
      case 0:
        return newGui<DividerGui>(&dividerGuiDispatch, callback, reserved);
      case 1:
        return vxhost::test_module::newGui<vxhost::test_module::PlainGui>(&plainGuiDispatch,
                                                                          reserved);
      case 2:
        return newGui<LabelGui>(&labelGuiDispatch, callback, reserved);
      default:
        return nullptr;
    }
  }
  return nullptr;
}
