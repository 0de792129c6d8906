#pragma once
// A readable trace of every boundary call, in both directions, with opcodes decoded and their
// arguments shown: one line per call, indented by nesting, prefixed with the sample clock. A call
// into the module that made no host calls shows its result on its own line; one that did shows
// it on a closing line.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/pin_layout.h"

namespace vxhost {

class TextTrace final : public CallObserver {
 public:
  explicit TextTrace(std::ostream& out) : out_(out) {}
  // Pin names for the indices in the trace; the layout must outlive the trace.
  void setLayout(const PinLayout* layout) noexcept { layout_ = layout; }

  void callBegan(const BoundaryCall& call) noexcept override;
  void callEnded(const BoundaryCall& call) noexcept override;

 private:
  std::string describeBegin(const BoundaryCall& call);
  std::string describeHostCall(const BoundaryCall& call);
  std::string describeResult(const BoundaryCall& call);
  std::string dspPinName(std::int32_t dspIndex) const;
  std::string rowName(std::int32_t row) const;
  std::string routineName(const void* routine);
  void emit(const BoundaryCall& call, const std::string& text);
  void flushPending();

  std::ostream& out_;
  const PinLayout* layout_ = nullptr;
  int depth_ = 0;
  std::string pending_;
  std::vector<const void*> routines_;
};

}  // namespace vxhost
