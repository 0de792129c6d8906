#pragma once
// The run's AudioStream outputs as a WAV file of 32-bit float samples, one channel per output in
// table order, each sample as the module wrote it (1.0 is 10 V). The sizes in its header are
// written once the run ends; a stream that cannot be sought (a pipe) keeps the sizes of the run
// as it was planned.

#include <cstdint>
#include <ostream>

#include "vxhost/output/run_follower.h"

namespace vxhost {

class AudioOut final : public RunSink {
 public:
  explicit AudioOut(std::ostream& out) : out_(out) {}
  void begin(const RunHeader& header) override;
  void outputs(const RunHeader& header, std::int64_t start,
               const std::vector<float>& frames) override;
  void end(const RunHeader& header, const RunSummary& summary) override;

  std::int64_t frames() const noexcept { return frames_; }

 private:
  void writeHeader(const RunHeader& header, std::int64_t frames);

  std::ostream& out_;
  std::int64_t frames_ = 0;
};

}  // namespace vxhost
