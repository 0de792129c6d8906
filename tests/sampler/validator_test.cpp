// The module file under every check of the validator, run in this process with the sampler's watch
// beside each boundary audit: besides what the ABI asks of any module, every call the checks make
// must keep the sampler's own promises (one chain of period calls, reports as OneShot at the
// present clock, a quiet inert instance, the GUI mirroring its link).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "sampler_watch.h"
#include "vxhost/check/audit/boundary_audit.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/runner/check_runner.h"

namespace vxhost::check {
void PrintTo(const CheckInfo& check, std::ostream* out) { *out << check.name; }
}  // namespace vxhost::check

namespace vorlanx::test {
namespace {

using vxhost::check::CheckInfo;
using vxhost::check::CheckResult;
using vxhost::check::Verdict;

std::atomic<int> watchesMade{0};

std::unique_ptr<vxhost::check::PromiseWatch> countedWatch() {
  ++watchesMade;
  return SamplerWatch::make();
}

class ValidatorOnTheModule : public ::testing::TestWithParam<CheckInfo> {
 protected:
  static void SetUpTestSuite() { vxhost::check::BoundaryAudit::watchEveryAudit(&countedWatch); }
};

TEST_P(ValidatorOnTheModule, PassesWithTheSamplersPromisesKept) {
  const char* module = std::getenv("VORLANX_MODULE");
  ASSERT_NE(module, nullptr);
  const int before = watchesMade;
  const CheckResult result = vxhost::check::runCheckHere(GetParam(), module, 2024);
  EXPECT_EQ(result.verdict, Verdict::Pass) << result.detail;
  // A check that drives the module's instances does so under an audit, and so under the watch.
  const std::string name = GetParam().name;
  if (name != "load" && name != "exports" && name != "identity" && name != "descriptors" &&
      name != "instances") {
    EXPECT_GT(watchesMade, before) << "no audit watched the check";
  }
}

INSTANTIATE_TEST_SUITE_P(Checks, ValidatorOnTheModule,
                         ::testing::ValuesIn(vxhost::check::allChecks().begin(),
                                             vxhost::check::allChecks().end()),
                         [](const ::testing::TestParamInfo<CheckInfo>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vorlanx::test
