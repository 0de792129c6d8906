#include "vxhost/signal/demo_signal.h"

namespace vxhost {

std::vector<Segment> demoSignal() {
  const Duration half{0.5, false};
  const Duration second{1.0, false};
  return {
      Segment::constant(0.0, half),            // at the threshold: false, then asleep
      Segment::square(2.5, 2.0, 2.5, second),  // streaming between 5 V and 0 V
      Segment::constant(3.0, half),            // constant above: true, asleep again
      Segment::constant(0.0, half),            // one jump down to the threshold
      Segment::sine(4.0, 1.0, 0.0, second),    // streaming around the threshold
      Segment::constant(0.0, half),            // settling at the threshold: false, asleep
  };
}

}  // namespace vxhost
