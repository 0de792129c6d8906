#pragma once
// The one exception type of the host library. It never crosses into a module: the host callback
// records faults and the engine raises them once the module call that caused them has returned.

#include <stdexcept>
#include <string>

namespace vxhost {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vxhost
