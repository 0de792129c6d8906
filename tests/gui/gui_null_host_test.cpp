// A GUI instance made without a host callback: accessors call nothing, reads give 0 or empty.
#include <gtest/gtest.h>

#include "gui/gui_module_base.h"
#include "hosted_instance.h"

namespace vorlanx {
namespace {

TEST(GuiWithoutHost, AccessorsCallNothingAndReadNothing) {
  // Adopted by the host library, so a call that slipped through to its callback would show in the
  // log, or among the calls naming no instance it knows.
  const auto unknownBefore = vxhost::callback_registry::unknownDescriptorCalls();
  GuiModuleBase instance(nullptr, nullptr);
  test::HostedGui host{instance.descriptor()};
  const GuiPinRef pin = instance.guiPin(3);
  EXPECT_EQ(pin.getValueInt(), 0);
  EXPECT_EQ(pin.getValueFloat(), 0.0f);
  EXPECT_EQ(pin.setValueInt(1), 0);
  EXPECT_EQ(pin.setValueFloat(1.0f), 0);
  EXPECT_EQ(pin.setText("x"), 0);
  EXPECT_EQ(pin.getText(), "");
  EXPECT_EQ(pin.getWideText(), u"");
  EXPECT_EQ(instance.callGuiHost(14, 3, 0, nullptr, 0.0f), 0);
  EXPECT_TRUE(host.log.hostCalls().empty());
  EXPECT_EQ(vxhost::callback_registry::unknownDescriptorCalls(), unknownBefore);
}

}  // namespace
}  // namespace vorlanx
