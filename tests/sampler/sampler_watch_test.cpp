// The threshold sampler's promises as its watch checks them beside the boundary audit, fed directly
// the calls a host and a sampler instance make: a period step done right is clean, and each way of
// breaking a promise is found under the promise it breaks.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sampler_watch.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"
#include "vxhost/check/audit/boundary_audit.h"

namespace vorlanx::test {
namespace {

using vxhost::BoundaryCall;
using vxhost::CallKind;
using vxhost::Side;
using vxhost::check::BoundaryAudit;

using vorlanx::DspHostOpcode;
using vorlanx::HostEvent;
using vorlanx::HostEventType;

void VORLANX_CALL noRoutine(void*, std::int32_t, std::int32_t) noexcept {}

// One opened sampler DSP instance (its nine rows read, eight DSP pins) and one GUI instance,
// under an audit that watches the sampler's promises. Calls are made at `clock`.
class SamplerRig {
 public:
  explicit SamplerRig(std::int32_t pinCount = 8) {
    dsp_.magic = vorlanx::DspDescriptor::Magic;
    dsp_.currentProcess = &noRoutine;
    audit.addWatch(SamplerWatch::make());
    for (std::int32_t row = 0; row < 9; ++row) {
      vorlanx::PinProperties record{};
      record.variable = &variables_[static_cast<std::size_t>(row)];
      // "DSP 2 GUI - In" lives on the GUI side alone.
      record.flags = row == 1 ? vorlanx::PinFlag::GuiSide : 0;
      BoundaryCall read = dispatch(vorlanx::DspOpcode::GetPinProperties, row, 0, &record);
      read.result = 1;
      audit.callBegan(read);
      audit.callEnded(read);
    }
    moduleCall(dispatch(vorlanx::DspOpcode::Open),
               [&] { hostCall(DspHostOpcode::PinCount, 0, 0, nullptr, pinCount); });
  }

  BoundaryCall dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                        void* pointer = nullptr) {
    return BoundaryCall::numbered(CallKind::Dispatch, Side::Dsp, &dsp_, clock, opcode, index, value,
                                  pointer, 0.0f);
  }
  void moduleCall(const BoundaryCall& call, const std::function<void()>& inside = {}) {
    audit.callBegan(call);
    if (inside) inside();
    audit.callEnded(call);
  }
  void hostCall(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                vorlanx::HostResult result = 0, Side side = Side::Dsp) {
    BoundaryCall call = BoundaryCall::numbered(CallKind::HostCall, side,
                                               side == Side::Dsp ? &dsp_ : guiDescriptor(), clock,
                                               opcode, index, value, pointer, 0.0f);
    if (opcode == DspHostOpcode::QueueEvent && side == Side::Dsp)
      call.event = static_cast<const HostEvent*>(pointer);
    call.result = result;
    audit.callBegan(call);
    audit.callEnded(call);
  }
  // An event delivered to the DSP instance now.
  void deliver(HostEvent event, const std::function<void()>& inside = {}) {
    delivered_ = event;
    BoundaryCall call;
    call.kind = CallKind::Event;
    call.descriptor = &dsp_;
    call.clock = clock;
    call.event = &delivered_;
    moduleCall(call, inside);
  }
  // A block of the process routine at `clock`.
  void process(const std::function<void()>& inside = {}) {
    BoundaryCall call;
    call.kind = CallKind::Process;
    call.descriptor = &dsp_;
    call.clock = clock;
    call.count = 64;
    moduleCall(call, inside);
  }
  // The module's report of its result on "DSP 2 GUI - Out".
  void report(std::uint8_t out, std::int32_t state = 1,
              std::optional<std::int32_t> at = std::nullopt) {
    variables_[0] = out;
    hostCall(DspHostOpcode::SetPinState, 0, state,
             reinterpret_cast<void*>(static_cast<std::intptr_t>(at.value_or(clock))));
  }
  void queue(std::int32_t time, std::int32_t type = HostEventType::DelayedCall) {
    queued_ = HostEvent{time, type, 0, 0, routine(), nullptr};
    hostCall(DspHostOpcode::QueueEvent, 0, 0, &queued_);
  }
  // "Volts" starts streaming; the module queues its first period call.
  void startStreaming(std::int32_t firstCall) {
    deliver(HostEvent{static_cast<std::int32_t>(clock), HostEventType::PinState,
                      vorlanx::PinState::Streaming, 0, reinterpret_cast<void*>(std::intptr_t{1}),
                      nullptr},
            [&] {
              hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr,
                       static_cast<vorlanx::HostResult>(clock));
              queue(firstCall);
            });
  }
  // A period step: the judgement reported, and the next call queued.
  void judgeAndQueue(std::int32_t next) {
    hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr, static_cast<vorlanx::HostResult>(clock));
    report(1);
    queue(next);
  }
  // "Volts" turns static: the module judges its present value and queues nothing.
  void goStatic() {
    deliver(HostEvent{static_cast<std::int32_t>(clock), HostEventType::PinState,
                      vorlanx::PinState::Static, 0, reinterpret_cast<void*>(std::intptr_t{1}),
                      nullptr},
            [&] { report(1); });
  }
  HostEvent periodCall() const {
    return HostEvent{
        static_cast<std::int32_t>(clock), HostEventType::DelayedCall, 0, 0, routine(), nullptr};
  }
  void* routine() const { return reinterpret_cast<void*>(std::intptr_t{0x1000}); }
  void* guiDescriptor() { return &gui_; }

  // The name of the promise the first finding broke.
  std::optional<std::string> broken() const {
    const auto first = audit.firstBroken();
    return first ? std::optional<std::string>(first->name) : std::nullopt;
  }

  BoundaryAudit audit;
  std::int64_t clock = 0;

 private:
  vorlanx::DspDescriptor dsp_{};
  int gui_ = 0;
  std::array<std::uint32_t, 9> variables_{};
  HostEvent delivered_{};
  HostEvent queued_{};
};

TEST(SamplerWatch, APeriodStepDoneRightIsClean) {
  SamplerRig rig;
  rig.startStreaming(100);
  rig.clock = 100;
  rig.deliver(rig.periodCall(), [&] {
    rig.hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr, 100);
    rig.report(1);
    rig.queue(200);
  });
  EXPECT_EQ(rig.audit.findingCount(), 0u) << rig.audit.findings().front();
}

// Within its window a period may be judged late, as a host one block late delivers it, or after
// its call came up to a block early and was put off; streaming again after a sleep request may
// queue the pending call once more, and a copy delivered at the clock the chain acted at does
// nothing.
TEST(SamplerWatch, PeriodsJudgedInTheirWindowsAreClean) {
  SamplerRig rig;
  rig.startStreaming(100);
  rig.clock = 1124;  // a block late
  rig.deliver(rig.periodCall(), [&] { rig.judgeAndQueue(2100); });
  rig.clock = 1200;  // 900 samples early: put off
  rig.deliver(rig.periodCall(), [&] { rig.queue(2224); });
  rig.deliver(rig.periodCall(),
              [&] { rig.hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr, 1200); });
  rig.clock = 2224;
  rig.deliver(rig.periodCall(), [&] { rig.judgeAndQueue(3100); });
  rig.goStatic();
  rig.process([&] { rig.hostCall(DspHostOpcode::Sleep, 0, 0, nullptr); });
  rig.clock = 3000;
  rig.startStreaming(3100);
  rig.clock = 3100;
  rig.deliver(rig.periodCall(), [&] { rig.judgeAndQueue(4100); });
  rig.deliver(rig.periodCall(),
              [&] { rig.hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr, 3100); });
  EXPECT_EQ(rig.audit.findingCount(), 0u) << rig.audit.findings().front();
}

struct BrokenCase {
  const char* what;
  std::function<void(SamplerRig&)> act;
  SamplerPromise broken;
  std::int32_t pinCount = 8;
};

TEST(SamplerWatch, FindsEachBrokenPromiseUnderItsName) {
  const BrokenCase cases[] = {
      {"a report in the Streaming state",
       [](SamplerRig& r) { r.moduleCall(r.dispatch(0), [&] { r.report(1, 2); }); },
       SamplerPromise::ReportsOneShotNow},
      {"a report at another clock",
       [](SamplerRig& r) { r.moduleCall(r.dispatch(0), [&] { r.report(1, 1, 7); }); },
       SamplerPromise::ReportsOneShotNow},
      {"a result of 2", [](SamplerRig& r) { r.moduleCall(r.dispatch(0), [&] { r.report(2); }); },
       SamplerPromise::ResultIsBool},
      {"a call queued for now",
       [](SamplerRig& r) { r.moduleCall(r.dispatch(0), [&] { r.queue(0); }); },
       SamplerPromise::QueuesPlainDelayedCalls},
      {"an event of another type queued",
       [](SamplerRig& r) {
         r.moduleCall(r.dispatch(0), [&] { r.queue(10, HostEventType::PinState); });
       },
       SamplerPromise::QueuesPlainDelayedCalls},
      {"an inert instance reports",
       [](SamplerRig& r) { r.moduleCall(r.dispatch(0), [&] { r.report(1); }); },
       SamplerPromise::InertInstanceQuiet, 3},
      {"a host opcode the module has no use for",
       [](SamplerRig& r) { r.moduleCall(r.dispatch(0), [&] { r.hostCall(99, 0, 0, nullptr); }); },
       SamplerPromise::HostCalls},
      {"an unknown event makes a host call",
       [](SamplerRig& r) {
         r.deliver(HostEvent{0, 3, 0, 0, nullptr, nullptr},
                   [&] { r.hostCall(DspHostOpcode::Sleep, 0, 0, nullptr); });
       },
       SamplerPromise::UnusedDeliveriesQuiet},
      // The watch assumes blocks of 1024 until the host announces others: a period may be judged
      // up to 2048 samples after its due clock.
      {"the chain's call does nothing, and its period passes unjudged",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 100;
         r.deliver(r.periodCall(),
                   [&] { r.hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr, 100); });
         r.clock = 100 + 2049;
         r.process();
       },
       SamplerPromise::OnePeriodChain},
      {"a period judged before its due clock",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 99;
         r.deliver(r.periodCall(), [&] { r.judgeAndQueue(200); });
       },
       SamplerPromise::OnePeriodChain},
      {"a period judged later than a put-off and a host's lateness allow",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 100 + 2049;
         r.deliver(r.periodCall(), [&] { r.judgeAndQueue(3000); });
       },
       SamplerPromise::OnePeriodChain},
      {"one period judged twice, by a call delivered twice",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 100;
         r.deliver(r.periodCall(), [&] { r.judgeAndQueue(200); });
         r.deliver(r.periodCall(), [&] { r.judgeAndQueue(300); });
       },
       SamplerPromise::OnePeriodChain},
      {"a call judged after the chain ended",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.goStatic();
         r.clock = 100;
         r.deliver(r.periodCall(), [&] { r.report(1); });
         r.clock = 200;
         r.deliver(r.periodCall(), [&] { r.report(1); });
       },
       SamplerPromise::OnePeriodChain},
      {"a call put off at its due clock",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 100;
         r.deliver(r.periodCall(), [&] { r.queue(164); });
       },
       SamplerPromise::OnePeriodChain},
      {"a call put off more than a block early",
       [](SamplerRig& r) {
         r.startStreaming(2000);
         r.clock = 2000 - 1025;
         r.deliver(r.periodCall(), [&] { r.queue(2000); });
       },
       SamplerPromise::OnePeriodChain},
      {"a call of another routine judges",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 100;
         HostEvent other = r.periodCall();
         other.pointer = reinterpret_cast<void*>(std::intptr_t{0x2000});
         r.deliver(other, [&] { r.judgeAndQueue(200); });
       },
       SamplerPromise::OnePeriodChain},
      {"a period step reports twice",
       [](SamplerRig& r) {
         r.startStreaming(100);
         r.clock = 100;
         r.deliver(r.periodCall(), [&] {
           r.report(1);
           r.report(0);
           r.queue(200);
         });
       },
       SamplerPromise::PeriodStepCompletes},
      {"the GUI writes Bool with 2",
       [](SamplerRig& r) {
         const BoundaryCall changed =
             BoundaryCall::numbered(CallKind::Dispatch, Side::Gui, r.guiDescriptor(), 0,
                                    vorlanx::GuiOpcode::PinChanged, 3, 0, nullptr, 0.0f);
         r.audit.callBegan(changed);
         r.hostCall(vorlanx::GuiHostOpcode::SetValue, 3, 2, nullptr, 1, Side::Gui);
         r.audit.callEnded(changed);
       },
       SamplerPromise::ResultIsBool},
      {"the GUI does not mirror its link input",
       [](SamplerRig& r) {
         std::uint32_t link = 1;
         const BoundaryCall changed =
             BoundaryCall::numbered(CallKind::Dispatch, Side::Gui, r.guiDescriptor(), 0,
                                    vorlanx::GuiOpcode::PinChanged, 1, 0, nullptr, 0.0f);
         r.audit.callBegan(changed);
         r.hostCall(vorlanx::GuiHostOpcode::GetValue, 1, 0, &link, 1, Side::Gui);
         r.hostCall(vorlanx::GuiHostOpcode::SetValue, 3, 0, nullptr, 1, Side::Gui);
         r.audit.callEnded(changed);
       },
       SamplerPromise::GuiMirrorsLink},
  };
  for (const BrokenCase& c : cases) {
    SamplerRig rig(c.pinCount);
    c.act(rig);
    ASSERT_TRUE(rig.broken().has_value()) << c.what;
    EXPECT_EQ(*rig.broken(), samplerPromise(c.broken).name)
        << c.what << ": " << rig.audit.findings().front();
  }
}

// A second open with a pin count of 0 or less keeps the pins, and with them the state of "Volts":
// a method change then restarts the sampler streaming, and its period steps queue their next
// call. An open that builds the pins afresh leaves "Volts" static, and such a step queues none.
TEST(SamplerWatch, ASecondOpenKeepsTheStateOfVoltsOnlyWithThePins) {
  struct Case {
    std::int32_t countAtReopen;
    bool stepMayQueue;
  };
  for (const Case c : {Case{0, true}, Case{-1, true}, Case{8, false}}) {
    SamplerRig rig;
    rig.startStreaming(100);
    rig.moduleCall(rig.dispatch(vorlanx::DspOpcode::Open),
                   [&] { rig.hostCall(DspHostOpcode::PinCount, 0, 0, nullptr, c.countAtReopen); });
    rig.deliver(HostEvent{0, HostEventType::PinState, vorlanx::PinState::OneShot, 0,
                          reinterpret_cast<void*>(std::intptr_t{3}), nullptr},
                [&] { rig.queue(100); });
    rig.clock = 100;
    rig.deliver(rig.periodCall(), [&] {
      rig.hostCall(DspHostOpcode::SampleClock, 0, 0, nullptr, 100);
      rig.report(1);
      rig.queue(200);
    });
    if (c.stepMayQueue) {
      EXPECT_EQ(rig.audit.findingCount(), 0u)
          << "count " << c.countAtReopen << ": " << rig.audit.findings().front();
    } else {
      ASSERT_TRUE(rig.broken().has_value()) << "count " << c.countAtReopen;
      EXPECT_EQ(*rig.broken(), samplerPromise(SamplerPromise::PeriodStepCompletes).name)
          << rig.audit.findings().front();
    }
  }
}

}  // namespace
}  // namespace vorlanx::test
