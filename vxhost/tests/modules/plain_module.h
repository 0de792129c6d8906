#pragma once
// What the test modules written without the module framework share: the export mark of their two
// functions, and a new instance's descriptor filled as every module of this ABI fills it.

#include <new>

#include "dsp/dsp_descriptor.h"
#include "gui/gui_descriptor.h"

#if defined(_WIN32)
#define TEST_MODULE_EXPORT __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace vxhost::test_module {

// A new Instance (with a `descriptor` member) whose descriptor has the given entries; the address
// of that descriptor, or null when there is no memory.
template <class Instance>
void* newDsp(vorlanx::DspDispatcherEntry dispatcher, vorlanx::ProcessRoutine process,
             vorlanx::DspEventEntry events, Instance** made = nullptr) {
  auto* self = new (std::nothrow) Instance;
  if (self == nullptr) return nullptr;
  self->descriptor.magic = vorlanx::DspDescriptor::Magic;
  self->descriptor.word4 = 1;
  self->descriptor.object = self;
  self->descriptor.dispatcherEntry = dispatcher;
  self->descriptor.currentProcess = process;
  self->descriptor.eventEntry = events;
  if (made != nullptr) *made = self;
  return &self->descriptor;
}

template <class Instance>
void* newGui(vorlanx::GuiDispatcherEntry dispatcher, Instance** made = nullptr) {
  auto* self = new (std::nothrow) Instance;
  if (self == nullptr) return nullptr;
  self->descriptor.magic = vorlanx::GuiDescriptor::Magic;
  self->descriptor.word4 = 1;
  self->descriptor.object = self;
  self->descriptor.dispatcherEntry = dispatcher;
  if (made != nullptr) *made = self;
  return &self->descriptor;
}

}  // namespace vxhost::test_module
