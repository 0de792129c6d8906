// A GUI instance made without a host callback: accessors call nothing, reads give 0 or empty.
#include <gtest/gtest.h>

#include "gui/gui_module_base.h"
#include "recording_host.h"

namespace vorlanx {
namespace {

TEST(GuiWithoutHost, AccessorsCallNothingAndReadNothing) {
  test::RecordingHost host;  // a call that slipped through to some callback would show here
  GuiModuleBase instance(nullptr, nullptr);
  const GuiPinRef pin = instance.guiPin(3);
  EXPECT_EQ(pin.getValueInt(), 0);
  EXPECT_EQ(pin.getValueFloat(), 0.0f);
  EXPECT_EQ(pin.setValueInt(1), 0);
  EXPECT_EQ(pin.setValueFloat(1.0f), 0);
  EXPECT_EQ(pin.setText("x"), 0);
  EXPECT_EQ(pin.getText(), "");
  EXPECT_EQ(pin.getWideText(), u"");
  EXPECT_EQ(instance.callGuiHost(14, 3, 0, nullptr, 0.0f), 0);
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace vorlanx
