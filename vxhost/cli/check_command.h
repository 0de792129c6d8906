#pragma once
// `vxhost check [MODULE]`: runs the validator's checks against a module file, each in a process of
// its own, and prints one line per check and a summary; with --json FILE also one JSON object per
// check. Exit status 0 when every check passed, 1 when one did not, 2 on bad usage.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace vxhost::cli {

struct CheckArguments {
  std::string module;
  std::string only;                   // run this check alone, in this process
  bool list = false;
  std::string timeout = "20";         // seconds, checked when the command runs
  std::string memoryLimit = "1024";   // MiB, checked when the command runs
  std::optional<std::string> seedText;
  std::optional<std::string> jsonFile;
  std::string resultFile;  // set by the parent in the child it starts
};

// Adds the subcommand and its options to the tool's command line.
CLI::App* addCheckCommand(CLI::App& app, CheckArguments& arguments);

int checkCommand(const CheckArguments& arguments, std::ostream& out);

}  // namespace vxhost::cli
