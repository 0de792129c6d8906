#pragma once
// Base class of every GUI instance: owns the host-visible descriptor, maps GUI dispatcher opcodes
// onto virtual hooks with do-nothing defaults, and hands out pin handles.

#include <cstdint>

#include "gui/gui_pin_ref.h"
#include "gui/index_value_pair.h"
#include "policy/host_misbehaviour.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_callback.h"

namespace vorlanx {

class GuiModuleBase {
 public:
  GuiModuleBase(HostCallback callback, void* hostReserved) noexcept;
  virtual ~GuiModuleBase();

  // Descriptors hold the instance's own address.
  GuiModuleBase(const GuiModuleBase&) = delete;
  GuiModuleBase& operator=(const GuiModuleBase&) = delete;
  GuiModuleBase(GuiModuleBase&&) = delete;
  GuiModuleBase& operator=(GuiModuleBase&&) = delete;

  // Hooks, in their fixed order. Derived classes override only what they need.
  virtual HostResult dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                              void* pointer, float option) noexcept;
  virtual void initialise(bool flag) noexcept;
  virtual void close() noexcept;
  virtual void onGuiOpcode2(std::int32_t index, void* pointer) noexcept;
  virtual void onGuiOpcode3(void* pointer, float option, IndexValuePair pair) noexcept;
  virtual void onGuiOpcode4(void* pointer, float option, IndexValuePair pair) noexcept;
  virtual void onGuiOpcode5(void* pointer, float option, IndexValuePair pair) noexcept;
  virtual void onGuiOpcode8(void* pointer) noexcept;
  virtual void onGuiOpcode9(void* pointer) noexcept;
  virtual bool onGuiOpcode10() noexcept;
  virtual void onGuiOpcode11(std::int32_t index) noexcept;
  virtual void onGuiOpcode12(std::int32_t index) noexcept;
  virtual void onGuiOpcode6(std::int32_t value, std::int32_t index, void* pointer) noexcept;
  virtual void guiPinChanged(GuiPinRef* pin) noexcept;

  GuiDescriptor* descriptor() noexcept { return &descriptor_; }
  const GuiDescriptor* descriptor() const noexcept { return &descriptor_; }

  // Without a host callback nothing is called and the result is 0.
  HostResult callGuiHost(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                         float option) noexcept;
  GuiPinRef guiPin(std::int32_t index) noexcept { return GuiPinRef{index, this}; }

  // What this instance's host did wrong, where the build counts it; see policy/host_misbehaviour.h.
  const HostMisbehaviourPolicy& hostPolicy() const noexcept { return hostPolicy_; }

 private:
  HostCallback callback_;
  GuiDescriptor descriptor_;
  [[no_unique_address]] HostMisbehaviourPolicy hostPolicy_;
};

}  // namespace vorlanx
