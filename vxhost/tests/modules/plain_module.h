#pragma once
// What the test modules written without the module framework share: the export mark of their two
// functions, a new instance's descriptor filled as every module of this ABI fills it, a row of
// their pin tables, and a GUI instance that does nothing but close.

#include <cstdint>
#include <new>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

#if defined(_WIN32)
#define TEST_MODULE_EXPORT __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace vxhost::test_module {

// A new Instance (with a `descriptor` member) whose descriptor has the given entries; the address
// of that descriptor, or null when there is no memory.
// `reserved` is makeModule's fourth argument, kept in the descriptor for the host.
template <class Instance>
void* newDsp(vorlanx::DspDispatcherEntry dispatcher, vorlanx::ProcessRoutine process,
             vorlanx::DspEventEntry events, void* reserved, Instance** made = nullptr) {
  auto* self = new (std::nothrow) Instance;
  if (self == nullptr) return nullptr;
  self->descriptor.magic = vorlanx::DspDescriptor::Magic;
  self->descriptor.word4 = 1;
  self->descriptor.hostReserved = reserved;
  self->descriptor.object = self;
  self->descriptor.dispatcherEntry = dispatcher;
  self->descriptor.currentProcess = process;
  self->descriptor.eventEntry = events;
  if (made != nullptr) *made = self;
  return &self->descriptor;
}

// The same for an Instance with a `host` member, which keeps the host's callback.
template <class Instance>
void* newDspWithHost(vorlanx::DspDispatcherEntry dispatcher, vorlanx::ProcessRoutine process,
                     vorlanx::DspEventEntry events, vorlanx::HostCallback callback,
                     void* reserved) {
  Instance* self = nullptr;
  void* descriptor = newDsp(dispatcher, process, events, reserved, &self);
  if (self != nullptr) self->host = callback;
  return descriptor;
}

template <class Instance>
void* newGui(vorlanx::GuiDispatcherEntry dispatcher, void* reserved, Instance** made = nullptr) {
  auto* self = new (std::nothrow) Instance;
  if (self == nullptr) return nullptr;
  self->descriptor.magic = vorlanx::GuiDescriptor::Magic;
  self->descriptor.word4 = 1;
  self->descriptor.hostReserved = reserved;
  self->descriptor.object = self;
  self->descriptor.dispatcherEntry = dispatcher;
  if (made != nullptr) *made = self;
  return &self->descriptor;
}

// Fills the identity record as every module does: the three texts and the words 12 and 20.
inline void describeModule(vorlanx::ModuleProperties* record, const char* name, const char* id,
                           const char* about) {
  record->moduleName = name;
  record->moduleId = id;
  record->aboutText = about;
  record->word12 = 64;
  record->word20 = 2230;
}

// getModuleProperties of a file that holds one module: number 0 described, any other refused.
inline std::int32_t describeOnlyModule(std::int32_t number, vorlanx::ModuleProperties* record,
                                       const char* name, const char* id, const char* about) {
  if (number != 0 || record == nullptr) return 0;
  describeModule(record, name, id, about);
  return 1;
}

// A pin-table row; null texts are left as the host put them.
struct PlainRow {
  const char* name;
  std::int32_t direction;
  std::int32_t dataType;
  const char* defaultText;
  const char* listText;
  std::uint32_t flags;
};

// Answers DSP opcode 6 for a table of `count` rows: 1 with the row described and bound to
// variables[index], 0 for an index outside the table or a null record.
inline std::int32_t describeRow(const PlainRow* rows, std::int32_t count, void* const* variables,
                                std::int32_t index, void* pointer) {
  if (index < 0 || index >= count || pointer == nullptr) return 0;
  auto* record = static_cast<vorlanx::PinProperties*>(pointer);
  const PlainRow& row = rows[index];
  record->variable = variables[index];
  record->direction = row.direction;
  record->dataType = row.dataType;
  record->name = row.name;
  if (row.defaultText != nullptr) record->defaultText = row.defaultText;
  if (row.listText != nullptr) record->listText = row.listText;
  record->flags = row.flags;
  return 1;
}

struct PlainGui {
  vorlanx::GuiDescriptor descriptor{};
};

// A GUI dispatcher that closes on opcode 1 and answers 0 to everything else.
inline vorlanx::HostResult plainGuiDispatch(vorlanx::GuiDescriptor* descriptor,
                                            std::int32_t opcode) {
  if (opcode == 1) {
    delete static_cast<PlainGui*>(descriptor->object);
    return 1;
  }
  return 0;
}

}  // namespace vxhost::test_module
