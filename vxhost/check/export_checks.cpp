// The module file as a host first meets it: it loads, its two exports are there, and they answer
// only for what exists (module number 0; kinds 1 and 2).

#include <cstddef>
#include <limits>
#include <vector>

#include "vxhost/check/check.h"
#include "vxhost/check/check_list.h"
#include "vxhost/check/guarded_record.h"
#include "vxhost/lib/callback_registry.h"

namespace vxhost::check {

namespace {

constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();

// Fixed edges first, then random numbers that are none of the valid ones.
std::vector<std::int32_t> numbersExcept(Random& random, std::vector<std::int32_t> numbers, std::int32_t validLow,
                                        std::int32_t validHigh, int randomCount) {
  while (randomCount > 0) {
    const auto number = static_cast<std::int32_t>(random.bits32());
    if (number >= validLow && number <= validHigh) continue;
    numbers.push_back(number);
    --randomCount;
  }
  return numbers;
}

}  // namespace

void runLoadCheck(CheckContext& context) {
  const auto module = context.module();
  const ExportCheck& exports = module->exportCheck();
  if (exports.ordinalsChecked) {
    require(exports.ordinal1Matches, "the export at ordinal 1 is not getModuleProperties");
    require(exports.ordinal2Matches, "the export at ordinal 2 is not makeModule");
    context.note(
        "getModuleProperties and makeModule exported by name and at ordinals 1 and 2; module 0 is described");
  } else {
    context.note("getModuleProperties and makeModule exported by name; module 0 is described");
  }
}

void runExportsCheck(CheckContext& context) {
  const auto module = context.module();
  Random& random = context.random();
  int asked = 0;

  // Module 0: answers 1 and writes nothing past word 20, nor word 16.
  GuardedRecord<vorlanx::ModuleProperties> own;
  const std::int32_t answer = module->getModuleProperties()(0, own.record());
  ++asked;
  require(answer == 1, "getModuleProperties(0) answered " + std::to_string(answer) + ", not 1");
  constexpr std::size_t word16 = offsetof(vorlanx::ModuleProperties, word16);
  require(own.unchanged(word16, word16 + 4), "getModuleProperties(0) wrote word 16, which belongs to the host");
  if (const auto at = own.firstChanged(sizeof(vorlanx::ModuleProperties)); at >= 0) {
    throw CheckFailure("getModuleProperties(0) wrote " + GuardedRecord<vorlanx::ModuleProperties>::where(at));
  }

  // Other module numbers: 0, and the record exactly as the host left it.
  for (const std::int32_t number : numbersExcept(random, {1, 2, -1, 100, IntMax, IntMin}, 0, 0, 24)) {
    GuardedRecord<vorlanx::ModuleProperties> other;
    const std::int32_t result = module->getModuleProperties()(number, other.record());
    ++asked;
    require(result == 0, "getModuleProperties(" + std::to_string(number) + ") answered " + std::to_string(result) +
                             "; the file holds module 0 only");
    if (const auto at = other.firstChanged(); at >= 0) {
      throw CheckFailure("getModuleProperties(" + std::to_string(number) + ") answered 0 but wrote " +
                         GuardedRecord<vorlanx::ModuleProperties>::where(at));
    }
  }

  // makeModule: nothing for another module number or an unknown kind.
  int refused = 0;
  auto requireNothing = [&](std::int32_t number, std::int32_t kind) {
    void* made = module->makeModule()(number, kind, callback_registry::callback(), nullptr);
    ++refused;
    // Whatever it made cannot be closed safely: its kind is unknown.
    require(made == nullptr, "makeModule(" + std::to_string(number) + ", " + std::to_string(kind) +
                                 ") made an instance; only module 0 and kinds 1 (DSP) and 2 (GUI) exist");
  };
  for (const std::int32_t number : numbersExcept(random, {1, 2, -1, IntMax, IntMin}, 0, 0, 8)) {
    requireNothing(number, 1);
    requireNothing(number, 2);
  }
  for (const std::int32_t kind : numbersExcept(random, {0, 3, 4, -1, -2, 100, IntMax, IntMin}, 1, 2, 16)) {
    requireNothing(0, kind);
  }
  context.note("getModuleProperties asked for " + std::to_string(asked) + " module numbers, makeModule refused " +
               std::to_string(refused) + " numbers and kinds");
}

}  // namespace vxhost::check
