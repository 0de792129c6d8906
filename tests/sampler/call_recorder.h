#pragma once
// Watches a patch's boundary calls and keeps what the end-to-end tests look at: process calls,
// event deliveries with the reports and posts made inside them, and every delayed call queued.

#include <cstdint>
#include <vector>

#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/boundary_call.h"

namespace vxhost::test {

class CallRecorder final : public CallObserver {
 public:
  struct Process {
    std::int64_t clock;
    std::int32_t count;
  };
  struct Delivery {
    std::int64_t clock;
    std::int32_t type;
    std::size_t delayedPostsBefore;  // delayed calls queued before this delivery began
    int linkReports = 0;             // reports on DSP pin 0 made inside it
    int delayedPosts = 0;            // delayed calls queued inside it
  };
  struct Post {
    std::int64_t clock;  // when it was queued
    std::int32_t time;   // the clock it is due at
  };

  std::vector<Process> processes;
  std::vector<Delivery> deliveries;
  std::vector<Post> delayedPosts;

  void callBegan(const BoundaryCall& call) noexcept override {
    if (call.side != Side::Dsp) return;
    if (call.kind == CallKind::Process) processes.push_back({call.clock, call.count});
    if (call.kind == CallKind::Event) {
      deliveries.push_back({call.clock, call.event->type, delayedPosts.size()});
      inside_ = true;
    }
  }
  void callEnded(const BoundaryCall& call) noexcept override {
    if (call.side != Side::Dsp) return;
    if (call.kind == CallKind::Event) inside_ = false;
    if (call.kind != CallKind::HostCall) return;
    if (call.opcode == vorlanx::DspHostOpcode::QueueEvent && call.event != nullptr &&
        call.event->type == vorlanx::HostEventType::DelayedCall) {
      delayedPosts.push_back({call.clock, call.event->time});
      if (inside_) ++deliveries.back().delayedPosts;
    }
    if (call.opcode == vorlanx::DspHostOpcode::SetPinState && call.index == 0 && inside_) {
      ++deliveries.back().linkReports;
    }
  }

  std::vector<std::int64_t> delayedCallClocks() const {
    std::vector<std::int64_t> clocks;
    for (const Delivery& d : deliveries) {
      if (d.type == vorlanx::HostEventType::DelayedCall) clocks.push_back(d.clock);
    }
    return clocks;
  }

 private:
  bool inside_ = false;
};

}  // namespace vxhost::test
