#pragma once
// One named check of the validator: what it is called, what it verifies, what of a module it needs,
// and the function that runs it. A check fails by throwing CheckFailure with the reason; one that
// does not apply to the module throws CheckSkipped with the reason; a check that returns has
// passed.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vxhost/check/check_failure.h"
#include "vxhost/check/checks/random.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/text.h"

namespace vxhost::check {

// The sides a module of the file has: a GUI side when makeModule(N, 2) makes an instance, DSP pins
// when its pin table has a row on the DSP side. A module may lack either.
struct ModuleSides {
  bool gui = false;
  bool dspPins = false;
};

// What a running check works with: the module file and the number of the module it checks, its
// own random sequence, and the line it leaves on success.
class CheckContext {
 public:
  CheckContext(std::string modulePath, std::uint64_t seed, std::string_view checkName,
               std::int32_t moduleNumber = 0);

  const std::string& modulePath() const noexcept { return modulePath_; }
  std::int32_t moduleNumber() const noexcept { return moduleNumber_; }
  // The module, loaded on first use. A module that does not load fails the check.
  std::shared_ptr<const ModuleLibrary> module();
  // Found on first use, with an instance of each kind made and closed.
  const ModuleSides& sides();
  // Throw CheckSkipped unless the module has DSP pins, or a GUI side.
  void requireDspPins();
  void requireGuiSide();
  Random& random() noexcept { return random_; }

  // What a passing check tells about its work ("40 runs, blocks of 1 to 8192 samples").
  void note(std::string text) { note_ = std::move(text); }
  const std::string& noteText() const noexcept { return note_; }

 private:
  std::string modulePath_;
  std::int32_t moduleNumber_;
  std::optional<ModuleSides> sides_;
  Random random_;
  std::shared_ptr<const ModuleLibrary> module_;
  std::string note_;
};

// What of a module a check needs: the file alone, or a patch with DSP pins to play (a check of a
// module without DSP pins is skipped; a module without a GUI side is played without one).
enum class Needs : std::uint8_t { File, Patch };

struct CheckInfo {
  const char* name;
  const char* summary;  // one line: what the check verifies
  void (*run)(CheckContext&);
  Needs needs = Needs::File;
};

}  // namespace vxhost::check
