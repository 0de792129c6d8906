#pragma once
// `vxhost run [MODULE] [options]`: plays an input through the module as a host would and shows,
// as the run goes, what the module made of it on the pins it watches.

#include <ostream>

#include "vxhost/cli/run_plan.h"

namespace vxhost::cli {

// The arguments are made into a plan first, so that every usage error comes before any work.
// Returns the exit status; throws UsageError and HostError.
int runCommand(const RunArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace vxhost::cli
