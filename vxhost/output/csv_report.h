#pragma once
// One CSV row per report the module made (host opcode 0), with the input voltage at the report's
// clock and the value of "Bool" once the report had been carried to the GUI side.

#include <ostream>

#include "vxhost/output/run_record.h"

namespace vxhost {

void writeCsvReport(std::ostream& out, const RunRecord& record);

}  // namespace vxhost
