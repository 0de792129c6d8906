#pragma once
// Samples of a patch's AudioStream outputs kept frame by frame, as a listener collects them.

#include <cstdint>
#include <vector>

namespace vxhost {

// One sample per output in `rows` order, frame by frame from clock `start`.
struct OutputSamples {
  std::vector<std::int32_t> rows;
  std::int64_t start = 0;
  std::vector<float> samples;

  std::int64_t frames() const noexcept {
    return rows.empty() ? 0 : static_cast<std::int64_t>(samples.size() / rows.size());
  }
  // A block's samples as PatchListener::outputsProcessed passes them.
  void append(std::int64_t from, std::int32_t count, const std::vector<const float*>& buffers) {
    if (samples.empty()) start = from;
    for (std::int32_t i = 0; i < count; ++i) {
      for (const float* buffer : buffers) samples.push_back(buffer != nullptr ? buffer[i] : 0.0f);
    }
  }
  // Empties the samples, keeping their room; the next ones kept start at `from`.
  void clear(std::int64_t from) noexcept {
    samples.clear();
    start = from;
  }
};

}  // namespace vxhost
