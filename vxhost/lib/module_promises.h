#pragma once
// What a host checks of a module, as one list. The first part holds for every module of this ABI:
// the boundary audit (vxhost/check/boundary_audit.h) checks it on every call it watches, for
// `vxhost check` and for the fuzzer alike. The second part is what the threshold sampler promises
// beyond the ABI; the same audit checks it (vxhost/check/sampler_watch.h) for a module it knows
// as the sampler, in `vxhost check` and in the fuzzer, which drives it with every input it can make.
// A broken promise is reported with its text and what was seen.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vxhost {

enum class Promise : std::uint8_t {
  // --- Every module of this ABI.
  HostCallsInsideModuleCalls,
  OwnDescriptorFirst,
  RoutineChangesWithOpcode22,
  RoutineNeverNull,
  PinIndexWithinHostCount,
  PinStateInRange,
  DescriptorWordsFixed,
  ProcessRecordNamesRoutine,
  AnswersInRange,
  ExportsAsDeclared,
  NullArgumentsHarmless,
  // --- The threshold sampler.
  SamplerPinTable,
  SamplerHostCalls,
  InertInstanceQuiet,
  ReportsOneShotNow,
  ResultIsBool,
  QueuesPlainDelayedCalls,
  OnePeriodChain,
  PeriodStepCompletes,
  UnusedDeliveriesQuiet,
  GuiMirrorsLink,
};

struct PromiseEntry {
  Promise promise;
  const char* name;
  const char* text;
};

inline constexpr PromiseEntry modulePromises[] = {
    {Promise::HostCallsInsideModuleCalls, "host-calls-inside-module-calls",
     "a host call comes only while the host is calling into the instance, on the thread of that "
     "call"},
    {Promise::OwnDescriptorFirst, "own-descriptor-first",
     "every host call carries the calling instance's own descriptor, one the host handed out"},
    {Promise::RoutineChangesWithOpcode22, "routine-changes-with-opcode-22",
     "the DSP descriptor's routine word changes only together with host opcode 22"},
    {Promise::RoutineNeverNull, "routine-never-null",
     "the DSP descriptor's routine word is never null once the instance is open"},
    {Promise::PinIndexWithinHostCount, "pin-index-within-host-count",
     "host opcodes 0, 7 and 8 name a DSP pin below the pin count the host answered (opcode 14)"},
    {Promise::PinStateInRange, "pin-state-in-range",
     "a reported pin state is 0 (Static), 1 (OneShot) or 2 (Streaming)"},
    {Promise::DescriptorWordsFixed, "descriptor-words-fixed",
     "a new descriptor is filled in, and its words other than the routine never change"},
    {Promise::ProcessRecordNamesRoutine, "process-record-names-routine",
     "the ProcessRecord the host learns (opcode 13) names the routine of the descriptor's word"},
    {Promise::AnswersInRange, "answers-in-range",
     "every request answers within its range: close 1, pin properties 0 or 1, the rest 0"},
    {Promise::ExportsAsDeclared, "exports-as-declared",
     "the exports answer module number 0 only, makeModule kinds 1 and 2 only"},
    {Promise::NullArgumentsHarmless, "null-arguments-harmless",
     "a null descriptor, record or event gets a harmless answer"},
    {Promise::SamplerPinTable, "sampler-pin-table",
     "the pin table has its nine rows, each bound to a variable, and none after them"},
    {Promise::SamplerHostCalls, "sampler-host-calls",
     "the module makes only the host calls it uses, and hands over no null text, cell or event"},
    {Promise::InertInstanceQuiet, "inert-instance-quiet",
     "an instance opened without all its pins reports, sleeps and queues nothing"},
    {Promise::ReportsOneShotNow, "reports-one-shot-now",
     "a pin change is reported as OneShot, at the current clock, on a pin the instance has"},
    {Promise::ResultIsBool, "result-is-bool",
     "the result is 0 or 1, in outValue and in Bool, and the GUI side shows what the DSP side "
     "reported"},
    {Promise::QueuesPlainDelayedCalls, "queues-plain-delayed-calls",
     "a queued event is a plain delayed call, due after the current clock"},
    // The rule of the period calls, keyed on the clock of delivery.
    {Promise::OnePeriodChain, "one-period-chain",
     "one chain of period calls: only the chain's pending call acts, once the clock reaches its "
     "due time (up to a block early, it is put off by a block of 2^20 samples at most, or to its "
     "due time); any other period call does nothing; while \"Volts\" streams a call of the "
     "chain is pending"},
    {Promise::PeriodStepCompletes, "period-step-completes",
     "a period step reports once; while \"Volts\" streams it queues its next call, one, and "
     "while it is static none"},
    {Promise::UnusedDeliveriesQuiet, "unused-deliveries-quiet",
     "an event or state change the instance cannot act on makes no host calls; a state change "
     "queues one call at most"},
    {Promise::GuiMirrorsLink, "gui-mirrors-link",
     "the GUI instance starts with Bool and its link input clear, and mirrors its link input "
     "onto Bool"},
};

constexpr const PromiseEntry& promiseEntry(Promise promise) noexcept {
  return modulePromises[static_cast<std::size_t>(promise)];
}

// Every entry sits at its own position, so that promiseEntry needs no search.
constexpr bool promisesInOrder() noexcept {
  for (std::size_t i = 0; i < std::size(modulePromises); ++i) {
    if (static_cast<std::size_t>(modulePromises[i].promise) != i) return false;
  }
  return true;
}
static_assert(promisesInOrder());
static_assert(std::size(modulePromises) == static_cast<std::size_t>(Promise::GuiMirrorsLink) + 1);

}  // namespace vxhost
