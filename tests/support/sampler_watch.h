#pragma once
// What the threshold sampler promises beyond the ABI, checked from the calls across the boundary
// alone, as the validator's boundary audit checks the ABI's promises: a watch the audit runs
// beside its own (the fuzzer's audit, and every audit of the validator's checks when this
// project's tests run them on the module). It learns each DSP instance's bound variables and pin
// count from the pin-table reads and the host's answers it sees, and keeps, per instance, the
// chain of period calls as the host sees it: the call of the chain that is pending, and the clock
// at which the chain last acted (judged, queued a call, or put one off).
//
// What the calls cannot show, the host tells it once a module call is over (settled): whether its
// queue holds a call of the chain.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/check/audit/boundary_audit.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/module_promises.h"
#include "vxhost/lib/pin_layout.h"

namespace vorlanx::test {

enum class SamplerPromise : std::uint8_t {
  PinTable,
  HostCalls,
  InertInstanceQuiet,
  ReportsOneShotNow,
  ResultIsBool,
  QueuesPlainDelayedCalls,
  OnePeriodChain,
  PeriodStepCompletes,
  UnusedDeliveriesQuiet,
  GuiMirrorsLink,
};

struct SamplerPromiseEntry {
  SamplerPromise promise;
  vxhost::PromiseName name;
};

inline constexpr SamplerPromiseEntry samplerPromises[] = {
    {SamplerPromise::PinTable,
     {"sampler-pin-table",
      "the pin table has its nine rows, each bound to a variable, and none after them"}},
    {SamplerPromise::HostCalls,
     {"sampler-host-calls",
      "the module makes only the host calls it uses, and hands over no null text, cell or event"}},
    {SamplerPromise::InertInstanceQuiet,
     {"inert-instance-quiet",
      "an instance opened without all its pins reports, sleeps and queues nothing"}},
    {SamplerPromise::ReportsOneShotNow,
     {"reports-one-shot-now",
      "a pin change is reported as OneShot, at the current clock, on a pin the instance has"}},
    {SamplerPromise::ResultIsBool,
     {"result-is-bool",
      "the result is 0 or 1, in outValue and in Bool, and the GUI side shows what the DSP side "
      "reported"}},
    {SamplerPromise::QueuesPlainDelayedCalls,
     {"queues-plain-delayed-calls",
      "a queued event is a plain delayed call, due after the current clock"}},
    // Told by what the chain does, never by how it reckons: each period's judgement against the
    // clock the module queued the period's call for.
    {SamplerPromise::OnePeriodChain,
     {"one-period-chain",
      "one chain of period calls: each period is judged once, not before the clock its call was "
      "queued for and "
      "at most two announced blocks after it (one for a call put off, one for a host's lateness); "
      "a period call "
      "acts otherwise only to put off the chain's call delivered up to a block early; while "
      "\"Volts\" streams a "
      "call of the chain is pending"}},
    {SamplerPromise::PeriodStepCompletes,
     {"period-step-completes",
      "a period step reports once; while \"Volts\" streams it queues its next call, one, and while "
      "it is static "
      "none"}},
    {SamplerPromise::UnusedDeliveriesQuiet,
     {"unused-deliveries-quiet",
      "an event or state change the instance cannot act on makes no host calls; a state change "
      "queues one call "
      "at most"}},
    {SamplerPromise::GuiMirrorsLink,
     {"gui-mirrors-link",
      "the GUI instance starts with Bool and its link input clear, and mirrors its link input onto "
      "Bool"}},
};

constexpr vxhost::PromiseName samplerPromise(SamplerPromise promise) noexcept {
  return samplerPromises[static_cast<std::size_t>(promise)].name;
}

constexpr bool samplerPromisesInOrder() noexcept {
  for (std::size_t i = 0; i < std::size(samplerPromises); ++i) {
    if (static_cast<std::size_t>(samplerPromises[i].promise) != i) return false;
  }
  return true;
}
static_assert(samplerPromisesInOrder());
static_assert(std::size(samplerPromises) ==
              static_cast<std::size_t>(SamplerPromise::GuiMirrorsLink) + 1);

// The module that names itself "Vorlanx" and has the sampler's nine rows, by their names in table
// order and their data types. Another module on the same framework may share the table, never the
// name.
bool isThresholdSampler(const vxhost::ModuleIdentity& identity,
                        const vxhost::PinLayout& layout) noexcept;

class SamplerWatch final : public vxhost::check::PromiseWatch {
 public:
  using BoundaryCall = vxhost::BoundaryCall;
  using FindingSink = vxhost::check::FindingSink;

  // A watch for every audit made from now on (BoundaryAudit::watchEveryAudit).
  static std::unique_ptr<vxhost::check::PromiseWatch> make();

  void callBegan(const BoundaryCall& call, FindingSink& sink) noexcept override;
  void callEnded(const BoundaryCall& call, FindingSink& sink) noexcept override;
  // Between module calls: while "Volts" streams, a call of the chain is pending in the queue.
  void settled(const vxhost::DspInstance& dsp, FindingSink& sink) noexcept override;

 private:
  // Host calls an instance makes while the host delivers one event to it.
  struct Delivery {
    bool active = false;
    bool periodCall = false;
    bool chainRoutine = false;  // a period call carrying the routine of the chain's calls
    bool pinState = false;
    std::int32_t position = 0;  // the event's pointer word, as a DSP index
    std::int32_t now = 0;
    int calls = 0;
    int clockReads = 0;
    std::int32_t queuedTime = 0;  // of the last call queued
    int reportsOnOut = 0;
    int queued = 0;
    int sleeps = 0;
  };
  // The period the chain's pending call stands for, from the call queued by a judgement or by a
  // restart, until it is judged. A call put off stands for the same period.
  struct Period {
    bool open = false;
    std::int32_t due = 0;    // the clock its call was queued for
    std::int32_t block = 1;  // the largest block size announced while it was open
    // The instance asked to sleep since its call was queued: a host may drop the call.
    bool mayBeDropped = false;
    bool overdueFound = false;
  };
  struct Dsp {
    const void* descriptor = nullptr;
    std::vector<void*> variables;  // by table row, as the pin-table reads bound them
    std::vector<std::uint32_t> flags;
    std::int32_t pinsSetUp = 0;  // by the latest open, from the table and the host's count
    // Until the host sets one, the block size the framework assumes.
    std::int32_t announcedBlockSize = 1024;
    // The state the instance's "Volts" pin holds: set by its deliveries, and kept by an open
    // that keeps the pins (a pin count of 0 or less), unlike one that builds them afresh.
    bool voltsStreaming = false;
    // The instance's latest restart since the last open (a change of "Volts" or of the method)
    // found "Volts" streaming: its period calls go on.
    bool streaming = false;
    const void* routineWord = nullptr;  // what the latest queued call points at
    Period period;
    Delivery delivery;

    bool inert() const noexcept;
  };
  struct Gui {
    const void* descriptor = nullptr;
    std::optional<std::uint32_t> boolWritten;  // during the call the host is making
    std::optional<std::uint32_t> linkWritten;
    std::optional<std::uint32_t> linkRead;
  };

  Dsp& dsp(const void* descriptor);
  Gui& gui(const void* descriptor);
  void dspDispatchBegan(Dsp& d, const BoundaryCall& call) noexcept;
  void dspDispatchEnded(Dsp& d, const BoundaryCall& call, FindingSink& sink);
  void eventBegan(Dsp& d, const BoundaryCall& call) noexcept;
  void eventEnded(Dsp& d, FindingSink& sink);
  void periodDelivered(Dsp& d, const Delivery& delivery, FindingSink& sink);
  void pinStateDelivered(Dsp& d, const Delivery& delivery, FindingSink& sink);
  void judged(Dsp& d, const Delivery& delivery, FindingSink& sink);
  void openPeriod(Dsp& d, const Delivery& delivery) noexcept;
  void checkOverdue(Dsp& d, std::int32_t now, FindingSink& sink);
  void dspHostCall(Dsp& d, const BoundaryCall& call, FindingSink& sink);
  void pinCountAnswered(Dsp& d, std::int32_t count) noexcept;
  void guiHostCall(Gui& g, const BoundaryCall& call, FindingSink& sink);
  void guiDispatchEnded(Gui& g, const BoundaryCall& call, FindingSink& sink);

  std::vector<Dsp> dsp_;
  std::size_t latest_ = 0;  // the entry found last
  std::vector<Gui> gui_;
};

}  // namespace vorlanx::test
