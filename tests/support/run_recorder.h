#pragma once
// The history of a patch's run, kept in lists to be read back after the run: for tests and
// short runs. A run of any length is followed by a listener that passes its events on instead.

#include <cstdint>
#include <vector>

#include "vxhost/lib/output_samples.h"
#include "vxhost/lib/patch.h"
#include "vxhost/lib/patch_listener.h"

namespace vxhost {

class RunRecorder final : public PatchListener {
 public:
  // Listens from now until destroyed; the patch must outlive the recorder.
  explicit RunRecorder(Patch& patch) : patch_(patch) {
    outputs.rows = patch.outputRows();
    patch_.addListener(this);
  }
  ~RunRecorder() override { patch_.removeListener(this); }
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  const Patch& patch() const noexcept { return patch_; }

  std::vector<PinReport> reports;
  std::vector<HostStateChange> stateChanges;
  std::vector<std::int64_t> sleepRequests;
  std::vector<GuiWrite> guiWrites;
  OutputSamples outputs;  // where the patch passes its outputs on

  void stateChanged(const HostStateChange& change) override { stateChanges.push_back(change); }
  void pinReported(const PinReport& report) override { reports.push_back(report); }
  void guiWritten(const GuiWrite& write) override { guiWrites.push_back(write); }
  void sleepRequested(std::int64_t from) override { sleepRequests.push_back(from); }
  void outputsProcessed(std::int64_t start, std::int32_t frames,
                        const std::vector<const float*>& buffers) override {
    outputs.append(start, frames, buffers);
  }

 private:
  Patch& patch_;
};

}  // namespace vxhost
