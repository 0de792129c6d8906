// A 16-bit text whose buffer cannot be allocated: an empty text, and the host is never handed a
// missing buffer.
#include <gtest/gtest.h>

#include "array_allocation_probe.h"
#include "gui/gui_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"

namespace vorlanx {
namespace {

TEST(WideTextAllocation, AFailedBufferGivesAnEmptyTextAndNoSecondCall) {
  test::RecordingHost host;
  host.answer(GuiHostOpcode::GetWideText, 8);
  GuiModuleBase instance(&test::RecordingHost::callback, nullptr);
  const std::size_t liveBefore = test::array_allocation::live();

  test::array_allocation::failNext();
  EXPECT_EQ(instance.guiPin(2).getWideText(), u"");
  EXPECT_EQ(host.countOf(GuiHostOpcode::GetWideText), 1u);

  // And the buffer of a call that gets one is released again.
  host.clear();
  instance.guiPin(2).getWideText();
  EXPECT_EQ(host.countOf(GuiHostOpcode::GetWideText), 2u);
  EXPECT_EQ(test::array_allocation::live(), liveBefore);
}

}  // namespace
}  // namespace vorlanx
