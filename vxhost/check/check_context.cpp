/*
 * Sets up a check's random sequence from the seed and the check's name, and loads the module file
 * when first asked, turning a load error into a failed check.
 */
#include "vxhost/check/check.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

CheckContext::CheckContext(std::string modulePath, std::uint64_t seed, std::string_view checkName)
    : modulePath_(std::move(modulePath)), random_(Random::forCheck(seed, checkName)) {}

std::shared_ptr<const ModuleLibrary> CheckContext::module() {
  if (module_ == nullptr) {
    try {
      module_ = ModuleLibrary::load(modulePath_);
    } catch (const HostError& e) {
      throw CheckFailure(e.what());
    }
  }
  return module_;
}

}  // namespace vxhost::check
