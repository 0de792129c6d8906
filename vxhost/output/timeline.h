#pragma once
// The readable account of a run: a header (module, input, host settings, properties), the
// timeline of "Bool" changes among the events that explain them, and a summary.

#include <ostream>

#include "vxhost/output/run_record.h"

namespace vxhost {

void writeRunHeader(std::ostream& out, const RunRecord& record);
void writeTimeline(std::ostream& out, const RunRecord& record);
void writeSummary(std::ostream& out, const RunRecord& record);

}  // namespace vxhost
