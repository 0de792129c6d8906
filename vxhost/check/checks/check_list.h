#pragma once
// The validator's checks, in the order they run: from what a host sees first (the file, its
// exports, the descriptors and the pin table) to what only a long run shows.

#include <span>
#include <string>
#include <string_view>

#include "vxhost/check/checks/check.h"

namespace vxhost::check {

std::span<const CheckInfo> allChecks() noexcept;
// The check of that name, or null.
const CheckInfo* findCheck(std::string_view name) noexcept;
// "load, exports, identity, ...", for messages.
std::string checkNames();

// The checks themselves, one file per subject.
void runLoadCheck(CheckContext& context);
void runExportsCheck(CheckContext& context);
void runIdentityCheck(CheckContext& context);
void runDescriptorsCheck(CheckContext& context);
void runUnknownOpcodesCheck(CheckContext& context);
void runPinTableCheck(CheckContext& context);
void runPinCountsCheck(CheckContext& context);
void runInstancesCheck(CheckContext& context);
void runOpenCloseCheck(CheckContext& context);
void runBlockSizesCheck(CheckContext& context);
void runSampleRatesCheck(CheckContext& context);
void runPropertyValuesCheck(CheckContext& context);
void runEventsCheck(CheckContext& context);
void runRunawayCheck(CheckContext& context);
void runOwnDescriptorCheck(CheckContext& context);
void runRoutineChangesCheck(CheckContext& context);
void runCallingThreadCheck(CheckContext& context);
void runHostTimingsCheck(CheckContext& context);

}  // namespace vxhost::check
