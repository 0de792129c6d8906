#pragma once
// How a check, or the audit watching the calls of one, ends other than by passing: a failure with
// its reason, or a skip for a check that does not apply to the module. Every part of the validator
// may throw them; they include nothing of it.

#include <stdexcept>
#include <string>

namespace vxhost::check {

class CheckFailure : public std::runtime_error {
 public:
  explicit CheckFailure(const std::string& why) : std::runtime_error(why) {}
};

// A check, or a part of one, that does not apply to the module: it is reported as skipped, never
// as failed.
class CheckSkipped : public std::runtime_error {
 public:
  explicit CheckSkipped(const std::string& why) : std::runtime_error(why) {}
};

// Throws CheckFailure(why) unless ok.
inline void require(bool ok, const std::string& why) {
  if (!ok) throw CheckFailure(why);
}

}  // namespace vxhost::check
