#pragma once
// One named check of the validator: what it is called, what it verifies, and the function that
// runs it. A check fails by throwing CheckFailure with the reason; a check that returns has passed.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "vxhost/check/random.h"
#include "vxhost/lib/module_library.h"

namespace vxhost::check {

class CheckFailure : public std::runtime_error {
 public:
  explicit CheckFailure(const std::string& why) : std::runtime_error(why) {}
};

// Throws CheckFailure(why) unless ok.
inline void require(bool ok, const std::string& why) {
  if (!ok) throw CheckFailure(why);
}

// What a running check works with: the module file, its own random sequence, and the line it
// leaves on success.
class CheckContext {
 public:
  CheckContext(std::string modulePath, std::uint64_t seed, std::string_view checkName);

  const std::string& modulePath() const noexcept { return modulePath_; }
  // The module, loaded on first use. A module that does not load fails the check.
  std::shared_ptr<const ModuleLibrary> module();
  Random& random() noexcept { return random_; }

  // What a passing check tells about its work ("40 runs, blocks of 1 to 8192 samples").
  void note(std::string text) { note_ = std::move(text); }
  const std::string& noteText() const noexcept { return note_; }

 private:
  std::string modulePath_;
  Random random_;
  std::shared_ptr<const ModuleLibrary> module_;
  std::string note_;
};

// "1 run", "24 runs": a count for a note.
inline std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct CheckInfo {
  const char* name;
  const char* summary;  // one line: what the check verifies
  void (*run)(CheckContext&);
};

}  // namespace vxhost::check
