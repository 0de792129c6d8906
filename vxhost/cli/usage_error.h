#pragma once
// A command line that asks for something the tool cannot do as asked: exit status 2. Everything
// else that goes wrong (a file that is missing or no module, a module that misbehaves) is 1.

#include <stdexcept>
#include <string>

namespace vxhost::cli {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

}  // namespace vxhost::cli
