#pragma once
// A picture of a run: the input voltage with the threshold over it, and "Bool" as a step trace
// below, on one time axis, with the stretches in which the module slept shaded.

#include <ostream>

#include "vxhost/output/run_record.h"

namespace vxhost {

void writeSvgPlot(std::ostream& out, const RunRecord& record);

}  // namespace vxhost
