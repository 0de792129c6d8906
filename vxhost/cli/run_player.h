#pragma once
// The part of `vxhost run` that loads and plays the module, in a process of its own (see
// run_command.h): it tells the run's account down the channel as it goes, and keeps the record of
// the module call under way up to date.

#include "vxhost/cli/module_call_record.h"
#include "vxhost/cli/run_channel.h"
#include "vxhost/cli/run_plan.h"

namespace vxhost::cli {

// Plays the run and ends with a Finish message; returns the run's exit status. Throws UsageError
// and HostError as runCommand does.
int playRun(const RunArguments& arguments, RunChannelWriter& channel,
            volatile ModuleCallRecord& record);

}  // namespace vxhost::cli
