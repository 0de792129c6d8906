#pragma once
// The run as one JSON object, written as the run goes: "header", the "events" of the timeline,
// and the "summary". docs/json.md describes the fields.

#include <ostream>

#include "vxhost/output/run_follower.h"

namespace vxhost {

class JsonReport final : public RunSink {
 public:
  explicit JsonReport(std::ostream& out) : out_(out) {}
  void begin(const RunHeader& header) override;
  void event(const RunHeader& header, const RunEvent& event) override;
  void end(const RunHeader& header, const RunSummary& summary) override;

 private:
  std::ostream& out_;
  bool firstEvent_ = true;
};

}  // namespace vxhost
