/*
 * Holds the table of checks that the validator offers and the lookups over it. Each entry ties a
 * name and a summary to the function that runs the check and to what that check needs of a module.
 * The table is constant and lives as long as the program, so the span and the pointers handed out
 * here stay valid and need no owner.
 */
#include "vxhost/check/checks/check_list.h"

#include <string>

namespace vxhost::check {

namespace {

// An entry that leaves out its last field gets Needs::File. Among those are own-descriptor and
// calling-thread, although they play patches: for a module without DSP pins they run rounds over
// GUI instances instead. The order of the entries is the order in which allChecks and checkNames
// give them, and neighbouring string literals join into one summary, so each piece needs its own
// space at the break.
constexpr CheckInfo checks[] = {
    {"load",
     "the file loads, exports getModuleProperties and makeModule (on Windows as ordinals 1 and 2), "
     "has module 0 "
     "and says how many it holds",
     runLoadCheck},
    {"exports",
     "each module the file holds makes an instance; other module numbers answer 0 and leave the "
     "record alone; "
     "makeModule refuses other numbers and kinds",
     runExportsCheck},
    {"identity",
     "name, id and about text are present, NUL-terminated, static and free of control characters",
     runIdentityCheck},
    {"descriptors",
     "the words of both kinds of descriptor, distinct instances, the process record, close "
     "answering 1",
     runDescriptorsCheck},
    {"unknown-opcodes",
     "unknown and negative opcodes on both dispatchers answer 0 and change nothing",
     runUnknownOpcodesCheck},
    {"pin-table",
     "rows named and typed, defaults inside their lists, indices past the table false and harmless",
     runPinTableCheck},
    {"pin-counts",
     "open with host pin counts from 0 to the table's size plus three; no pin beyond the count is "
     "used",
     runPinCountsCheck, Needs::Patch},
    {"open-close",
     "repeated create, open, run and close cycles, several instances at once, open twice, close "
     "unopened",
     runOpenCloseCheck, Needs::Patch},
    {"instances",
     "hundreds of instances of each kind made and closed, one after another, leave the heap no "
     "larger: Close "
     "frees what makeModule made",
     runInstancesCheck},
    {"block-sizes", "random block sizes from 1 to 8192 samples, blocks split at events",
     runBlockSizesCheck, Needs::Patch},
    {"sample-rates", "random host sample rates from 1 Hz to 768 kHz", runSampleRatesCheck,
     Needs::Patch},
    {"property-values",
     "random property values inside and outside their lists, NaN and infinities for floats",
     runPropertyValuesCheck, Needs::Patch},
    {"events", "events of unknown types, for unknown pins and with out-of-range states",
     runEventsCheck, Needs::Patch},
    {"runaway", "no endless chain of events queued at or before the current clock, no queue flood",
     runRunawayCheck, Needs::Patch},
    {"own-descriptor",
     "every host call carries the calling instance's own descriptor, with several instances alive",
     runOwnDescriptorCheck},
    {"routine-changes",
     "the descriptor's routine word changes only with host opcode 22 and matches the process "
     "record",
     runRoutineChangesCheck, Needs::Patch},
    {"calling-thread",
     "every host call comes on the thread that called the module and during that call, with the "
     "host on thread "
     "after thread",
     runCallingThreadCheck},
    {"host-timings",
     "a streaming input with delayed calls exact, delivered twice, a block late, at the block's "
     "start, and late with "
     "the time of delivery; the module keeps reporting",
     runHostTimingsCheck, Needs::Patch},
};

}  // namespace

std::span<const CheckInfo> allChecks() noexcept { return checks; }

// Compares the whole name, case included: "pin-table" finds its entry, while "pin" or "Pin-Table"
// gives null. A caller must test for null before using the result.
const CheckInfo* findCheck(std::string_view name) noexcept {
  for (const CheckInfo& check : checks) {
    if (name == check.name) return &check;
  }
  return nullptr;
}

std::string checkNames() {
  std::string names;
  // The separator depends on whether anything has been written yet: the first pass adds "load",
  // the second ", exports", so the list neither starts nor ends with a comma.
  for (const CheckInfo& check : checks)
    names += (names.empty() ? "" : ", ") + std::string(check.name);
  return names;
}

}  // namespace vxhost::check
