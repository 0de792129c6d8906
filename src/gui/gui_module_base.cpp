/*
 * Connects a C-style host interface to a C++ object. The constructor fills a descriptor with a
 * plain entry function and the instance's address; the host calls that function, which recovers
 * the instance and lets dispatch choose a virtual hook. Calls the other way go through
 * callGuiHost, which passes the same descriptor so the host can tell which instance is asking. The
 * Close request ends the object's life.
 */
#include "gui/gui_module_base.h"

#include <cstring>

namespace vorlanx {

extern "C" {
// The host's entry into a GUI instance: a plain function that forwards to the instance.
static HostResult VORLANX_CALL guiDispatcherEntry(GuiDescriptor* descriptor, std::int32_t opcode,
                                                  std::int32_t index, std::int32_t value,
                                                  void* pointer, float option) noexcept {
  if (descriptor == nullptr) return 0;
  return static_cast<GuiModuleBase*>(descriptor->object)
      ->dispatch(opcode, index, value, pointer, option);
}
}  // extern "C"

GuiModuleBase::GuiModuleBase(HostCallback callback, void* hostReserved) noexcept
    : callback_(callback) {
  // Clearing comes first, so descriptor words not assigned below reach the host as 0.
  std::memset(&descriptor_, 0, sizeof descriptor_);
  descriptor_.magic = GuiDescriptor::Magic;
  descriptor_.word4 = 1;
  descriptor_.dispatcherEntry = &guiDispatcherEntry;
  // The entry function casts this untyped word back to GuiModuleBase*, so it must hold exactly
  // that pointer type, not a derived class's address.
  descriptor_.object = static_cast<GuiModuleBase*>(this);
  descriptor_.hostReserved = hostReserved;
}

GuiModuleBase::~GuiModuleBase() = default;

void GuiModuleBase::initialise(bool) noexcept {}
void GuiModuleBase::close() noexcept {}
void GuiModuleBase::onGuiOpcode2(std::int32_t, void*) noexcept {}
void GuiModuleBase::onGuiOpcode3(void*, float, IndexValuePair) noexcept {}
void GuiModuleBase::onGuiOpcode4(void*, float, IndexValuePair) noexcept {}
void GuiModuleBase::onGuiOpcode5(void*, float, IndexValuePair) noexcept {}
void GuiModuleBase::onGuiOpcode8(void*) noexcept {}
void GuiModuleBase::onGuiOpcode9(void*) noexcept {}
bool GuiModuleBase::onGuiOpcode10() noexcept { return false; }
void GuiModuleBase::onGuiOpcode11(std::int32_t) noexcept {}
void GuiModuleBase::onGuiOpcode12(std::int32_t) noexcept {}
void GuiModuleBase::onGuiOpcode6(std::int32_t, std::int32_t, void*) noexcept {}
void GuiModuleBase::guiPinChanged(GuiPinRef*) noexcept {}

HostResult GuiModuleBase::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* pointer, float option) noexcept {
  switch (opcode) {
    case GuiOpcode::Initialise:
      initialise(index == 1);
      return 0;
    case GuiOpcode::Close:
      // The hook runs while the derived object is still whole. After the delete no member may be
      // touched, hence the constant result; the instance must have come from new.
      close();
      delete this;
      return 1;
    case GuiOpcode::Opcode2:
      onGuiOpcode2(index, pointer);
      return 0;
    case GuiOpcode::Opcode3:
      onGuiOpcode3(pointer, option, {index, value});
      return 0;
    case GuiOpcode::Opcode4:
      onGuiOpcode4(pointer, option, {index, value});
      return 0;
    case GuiOpcode::Opcode5:
      onGuiOpcode5(pointer, option, {index, value});
      return 0;
    case GuiOpcode::Opcode6:
      // value goes before index here, unlike the pairs above; both are 32-bit integers, so a swap
      // would compile unnoticed.
      onGuiOpcode6(value, index, pointer);
      return 0;
    case GuiOpcode::PinChanged: {
      // The handle lives on the stack for this call only. A hook that needs it later must copy the
      // GuiPinRef, not keep its pointer.
      GuiPinRef handle{index, this};
      guiPinChanged(&handle);
      return 0;
    }
    case GuiOpcode::Opcode8:
      onGuiOpcode8(pointer);
      return 0;
    case GuiOpcode::Opcode9:
      onGuiOpcode9(pointer);
      return 0;
    case GuiOpcode::Opcode10:
      return onGuiOpcode10() ? 1 : 0;
    case GuiOpcode::Opcode11:
      onGuiOpcode11(index);
      return 0;
    case GuiOpcode::Opcode12:
      onGuiOpcode12(index);
      return 0;
    default:
      return 0;
  }
}

HostResult GuiModuleBase::callGuiHost(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                      void* pointer, float option) noexcept {
  // A pin read without a callback therefore yields 0, as readValueBits starts its cell at 0.
  if (callback_ == nullptr) return 0;
  return callback_(&descriptor_, opcode, index, value, pointer, option);
}

}  // namespace vorlanx
