// A 16-bit text whose buffer cannot be allocated: an empty text, and the host is never handed a
// missing buffer.
#include <gtest/gtest.h>

#include "array_allocation_probe.h"
#include "gui/gui_module_base.h"
#include "hosted_instance.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

TEST(WideTextAllocation, AFailedBufferGivesAnEmptyTextAndNoSecondCall) {
  GuiModuleBase instance(test::hostCallback(), nullptr);
  test::HostedGui host{instance.descriptor()};
  host.gui.definePins(test::layoutOf({PinDataType::List, PinDataType::List, PinDataType::List}));
  host.gui.setText(2, "Seven c");  // a length of 8 with its NUL
  const std::size_t liveBefore = test::array_allocation::live();

  test::array_allocation::failNext();
  EXPECT_EQ(instance.guiPin(2).getWideText(), u"");
  EXPECT_EQ(host.log.hostCallCount(GuiHostOpcode::GetWideText), 1u);

  // And the buffer of a call that gets one is released again.
  host.log.clear();
  EXPECT_EQ(instance.guiPin(2).getWideText(), u"Seven c");
  EXPECT_EQ(host.log.hostCallCount(GuiHostOpcode::GetWideText), 2u);
  EXPECT_EQ(test::array_allocation::live(), liveBefore);
}

}  // namespace
}  // namespace vorlanx
