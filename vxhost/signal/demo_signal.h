#pragma once
// The signal `vxhost run` plays when given none: changing and constant stretches that cross the
// module's default threshold of 0 V, so a first run shows streaming, settling, sleeping and waking.

#include <vector>

#include "vxhost/signal/signal.h"

namespace vxhost {

std::vector<Segment> demoSignal();

}  // namespace vxhost
