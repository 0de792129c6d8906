#pragma once
// `vxhost run [MODULE] [options]`: plays an input through the module as a host would and shows,
// as the run goes, what the module made of it on the pins it watches.
//
// The module is played in a process of its own, the tool itself started again (run_player.h),
// which tells this process the run's account as it goes; this process writes every output. So a
// module that ends the process (exit, _exit, a crash) cannot pass for a run that went well: the
// run fails, naming the module call that was under way, and the outputs hold the run up to the
// last piece told. What the module prints goes to standard error, never into an output.

#include <ostream>
#include <string>
#include <vector>

#include "vxhost/cli/run_plan.h"

namespace vxhost::cli {

// The arguments are made into a plan first, so that every usage error comes before any work.
// commandLine is the tool's command line after the program's name, to start the player with.
// Returns the exit status; throws UsageError and HostError.
int runCommand(const RunArguments& arguments, const std::vector<std::string>& commandLine,
               std::ostream& out, std::ostream& err);

// The player's side, in the started process: plays the run and tells it to the parent through
// standard output. Returns the exit status.
int playerCommand(const RunArguments& arguments, const std::string& recordPath);

}  // namespace vxhost::cli
