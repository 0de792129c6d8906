#pragma once
// What a host checks of every module of this ABI, as one list: the boundary audit
// (vxhost/check/audit/boundary_audit.h) checks it on every call it watches, for `vxhost check` and
// for the fuzzer alike. What a module promises beyond the ABI is its own tests' to check, with a
// watch of their own that the audit runs beside its own (BoundaryAudit::addWatch). A broken promise
// is reported with its name, its text and what was seen.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vxhost {

enum class Promise : std::uint8_t {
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
};

struct PromiseEntry {
  Promise promise;
  const char* name;
  const char* text;
};

// A promise as a finding names it: the ABI's, or one a watch of a module's own checks.
struct PromiseName {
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
     "the exports answer the module numbers the file holds only, makeModule kinds 1 and 2 only"},
    {Promise::NullArgumentsHarmless, "null-arguments-harmless",
     "a null descriptor, record or event gets a harmless answer"},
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
static_assert(std::size(modulePromises) ==
              static_cast<std::size_t>(Promise::NullArgumentsHarmless) + 1);

constexpr PromiseName promiseName(Promise promise) noexcept {
  return PromiseName{promiseEntry(promise).name, promiseEntry(promise).text};
}

}  // namespace vxhost
