#pragma once
// `vxhost check [MODULE...]`: runs the validator's checks against each module file, each module it
// holds in turn (or the one --module names), each check in a process of its own, and prints one
// line per check and a summary per module; with --json FILE also one JSON
// object per check, with --junit FILE a JUnit report. Exit status 0 when every check passed, 1 when
// one did not, 2 on bad usage (a file this build cannot load among it).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vxhost::cli {

struct CheckArguments {
  std::vector<std::string> modules;  // none: the module built beside the tool
  std::string only;                  // A or A,B: run these checks alone (one: in this process)
  std::vector<std::string> skip;     // checks not to run, each NAME or NAME,NAME
  bool list = false;
  std::optional<std::string> timeout;     // seconds, checked when the command runs; unset for 20
  std::string memoryLimit = "1024";       // MiB, checked when the command runs
  std::optional<std::string> moduleText;  // --module N: check that module of each file alone
  std::optional<std::string> seedText;
  std::optional<std::string> seedsText;  // how many seeds, from the seed on
  std::optional<std::string> jsonFile;
  std::optional<std::string> junitFile;
  std::string resultFile;       // set by the parent in the child it starts
  std::string crashFile;        // likewise
  std::string tool = "vxhost";  // the tool as it was started (its argv[0]), for the repeat hint
};

// Adds the subcommand and its options to the tool's command line.
CLI::App* addCheckCommand(CLI::App& app, CheckArguments& arguments);

int checkCommand(const CheckArguments& arguments, std::ostream& out);

}  // namespace vxhost::cli
