// The boundary audit fed directly the calls a host and a module make, on the threads they make
// them: a host call from a thread of the module's own is found while the host's call runs and
// after it has returned, and a host call on the calling thread is not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/check/audit/boundary_audit.h"
#include "vxhost/lib/opcode_names.h"

namespace vxhost::check::test {
namespace {

using ::testing::ElementsAre;

TEST(BoundaryAudit, FindsHostCallsFromAnotherThreadDuringTheHostsCallAndAfterIt) {
  BoundaryAudit audit;
  int instance = 0;  // stands for a GUI descriptor: the audit reads nothing of a GUI instance's
  const BoundaryCall pinChanged =
      BoundaryCall::numbered(CallKind::Dispatch, Side::Gui, &instance, 0,
                             vorlanx::GuiOpcode::PinChanged, 1, 0, nullptr, 0.0f);
  const BoundaryCall readValue =
      BoundaryCall::numbered(CallKind::HostCall, Side::Gui, &instance, 0,
                             vorlanx::GuiHostOpcode::GetValue, 1, 0, nullptr, 0.0f);
  const auto hostCall = [&] {
    audit.callBegan(readValue);
    audit.callEnded(readValue);
  };
  const auto hostCallOnAThreadOfItsOwn = [&] { std::thread(hostCall).join(); };

  audit.callBegan(pinChanged);
  hostCall();
  EXPECT_EQ(audit.findingCount(), 0u);
  hostCallOnAThreadOfItsOwn();
  audit.callEnded(pinChanged);
  hostCallOnAThreadOfItsOwn();
  hostCall();

  EXPECT_EQ(audit.hostCalls(), 4u);
  EXPECT_EQ(audit.hostThreadCount(), 1u);
  const std::string opcode = "host opcode 14 (" + hostOpcodeName(Side::Gui, 14) + ")";
  EXPECT_THAT(
      audit.findings(),
      ElementsAre(
          "during dispatcher opcode 7 (" + dispatcherOpcodeName(Side::Gui, 7) +
              ") of the GUI instance, " + opcode +
              " came from another thread than the one the host called the module on (a thread "
              "the host never called the module on)",
          opcode + " came while the host was not calling the module, from a thread the host "
                   "never called the module on",
          opcode + " came while the host was not calling the module"));
}

}  // namespace
}  // namespace vxhost::check::test
