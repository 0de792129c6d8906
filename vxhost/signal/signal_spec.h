#pragma once
// The text form of a signal, as a user writes it on the command line:
//
//   const(3)                      3 V for ever
//   sine(5, 2) for 1s             5 V amplitude, 2 Hz, for one second
//   square(2.5, 2, 2.5) for 1s    between 5 V and 0 V at 2 Hz
//   ramp(-5, 5) for 2s            from -5 V to 5 V over two seconds, then holding
//   sine(4V, 1Hz) for 500ms, const(0V) for 0.25s, ramp(0, 5) for 22050smp
//
// Segments are separated by commas or semicolons; volts may carry "V", frequencies "Hz";
// durations are in seconds ("s", or no unit), milliseconds ("ms"), minutes ("min"), hours ("h")
// or samples ("smp"). Only the last segment may leave out its duration; it then lasts until the
// end of the run, but a ramp must have one.

#include <string>
#include <string_view>
#include <vector>

#include "vxhost/signal/signal.h"

namespace vxhost {

// Throws std::invalid_argument saying what is wrong and what would be valid.
std::vector<Segment> parseSignalSpec(std::string_view text);

// A duration alone: "1.5", "1.5s", "250ms" or "22050smp". Throws std::invalid_argument.
Duration parseDuration(std::string_view text);

// The shapes, for help texts.
extern const char* const signalSpecHelp;

}  // namespace vxhost
