#pragma once
// A WAV file (any file libsndfile reads) as an input signal: one channel, 1.0 is 10 V. Stretches
// where the samples repeat count as constant (see Signal::MinConstantRun); after its end the
// input holds its last sample.

#include <cstdint>
#include <string>

#include "vxhost/signal/signal.h"

namespace vxhost {

struct WavRecording {
  Segment segment;
  double sampleRate = 0.0;
  std::int32_t channels = 0;
  std::int64_t frames = 0;
};

// False where this build has no WAV input.
bool wavInputAvailable() noexcept;

// Reads channel `channel` (0-based) of the file. Throws std::runtime_error naming the file and
// what is wrong, and "WAV input is not available in this build" where it is not.
WavRecording readWav(const std::string& path, std::int32_t channel = 0);

}  // namespace vxhost
