// The module file as a host first meets it: it loads, its two exports are there, and they answer
// only for what exists (the module numbers from 0 up to the first one left undescribed; kinds 1
// and 2).

#include <cstddef>
#include <limits>
#include <vector>

#include "vxhost/check/audit/guarded_record.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"

namespace vxhost::check {

namespace {

// These two feed the edge lists below, so that the extremes of a signed 32-bit number are tried in
// every run and not left to a random draw.
constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();

// Fixed edges first, then random numbers that are none of the valid ones.
std::vector<std::int32_t> numbersExcept(Random& random, std::vector<std::int32_t> numbers,
                                        std::int32_t validLow, std::int32_t validHigh,
                                        int randomCount) {
  // The counter falls only when a number is kept, so exactly randomCount numbers are added however
  // many draws are thrown away. With a valid range of 0 to 1 and a draw of 1, the loop simply
  // draws again. The fixed numbers passed in are not filtered, so a caller must list only invalid
  // ones; duplicates are left in.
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
  // Ordinals are judged only where they were looked up; otherwise the closing note leaves them out
  // too.
  if (exports.ordinalsChecked) {
    require(exports.ordinal1Matches, "the export at ordinal 1 is not getModuleProperties");
    require(exports.ordinal2Matches, "the export at ordinal 2 is not makeModule");
  }
  const std::int32_t count = countModules(*module);
  const std::string held = count == 1 ? "the file holds module 0"
                                      : "the file holds " + std::to_string(count) +
                                            " modules, 0 to " + std::to_string(count - 1);
  // The count is one past the last module: in a file of two, numbers 0 and 1 pass and 2 fails.
  require(context.moduleNumber() < count,
          held + "; there is no module " + std::to_string(context.moduleNumber()));
  context.note(std::string("getModuleProperties and makeModule exported by name") +
               (exports.ordinalsChecked ? " and at ordinals 1 and 2" : "") + "; " + held);
}

void runExportsCheck(CheckContext& context) {
  const auto module = context.module();
  Random& random = context.random();
  int asked = 0;

  // Each module the file holds: answers 1, writes nothing past word 20, nor word 16, and makes an
  // instance of at least one kind.
  const std::int32_t count = countModules(*module);
  for (std::int32_t number = 0; number < count; ++number) {
    const std::string call = "getModuleProperties(" + std::to_string(number) + ")";
    // A fresh record for each number, so that a stray write is blamed on the call that made it.
    GuardedRecord<vorlanx::ModuleProperties> own;
    const std::int32_t answer = module->getModuleProperties()(number, own.record());
    ++asked;
    // countModules takes any answer but 0 as a module, while this wants exactly 1: a module that
    // answers 2 is counted there and fails here.
    require(answer == 1, call + " answered " + std::to_string(answer) + ", not 1");
    constexpr std::size_t word16 = offsetof(vorlanx::ModuleProperties, word16);
    require(own.unchanged(word16, word16 + 4), call + " wrote word 16, which belongs to the host");
    // The search starts behind the record's last byte, so fields inside it may change freely; a
    // negative result means that nothing was found.
    if (const auto at = own.firstChanged(sizeof(vorlanx::ModuleProperties)); at >= 0) {
      throw CheckFailure(call + " wrote " + GuardedRecord<vorlanx::ModuleProperties>::where(at));
    }
    bool makes = false;
    for (const std::int32_t kind : {1, 2}) {
      void* made = module->makeModule()(number, kind, callback_registry::callback(), nullptr);
      // One kind may be missing; only a module that makes neither fails, after the loop.
      if (made == nullptr) continue;
      makes = true;
      // The wrapper has to match the kind asked for, because the pointer is cast to that kind's
      // descriptor. It lives for this one statement, so its destructor has run before the next
      // kind is made.
      if (kind == 1)
        DspInstance adopted(static_cast<vorlanx::DspDescriptor*>(made), Ownership::Host);
      if (kind == 2)
        GuiInstance adopted(static_cast<vorlanx::GuiDescriptor*>(made), Ownership::Host);
    }
    require(makes, call + " answered 1, but makeModule(" + std::to_string(number) +
                       ", 1) and makeModule(" + std::to_string(number) + ", 2) made no instance");
  }
  const std::string held =
      count == 1 ? "the file holds module 0 only"
                 : "the file holds modules 0 to " + std::to_string(count - 1) + " only";

  // Other module numbers: 0, and the record exactly as the host left it.
  for (const std::int32_t number :
       numbersExcept(random, {count, count + 1, -1, count + 100, IntMax, IntMin}, 0, count - 1,
                     24)) {
    GuardedRecord<vorlanx::ModuleProperties> other;
    const std::int32_t result = module->getModuleProperties()(number, other.record());
    ++asked;
    require(result == 0, "getModuleProperties(" + std::to_string(number) + ") answered " +
                             std::to_string(result) + "; " + held);
    // Unlike the search above, this one covers the record from its start, since a refused number
    // may not fill in even the ordinary fields.
    if (const auto at = other.firstChanged(); at >= 0) {
      throw CheckFailure("getModuleProperties(" + std::to_string(number) +
                         ") answered 0 but wrote " +
                         GuardedRecord<vorlanx::ModuleProperties>::where(at));
    }
  }

  // makeModule: nothing for another module number or an unknown kind.
  int refused = 0;
  // Each call counts once towards the note. With one module that is 13 numbers times 2 kinds, then
  // 24 kinds for module 0: 50 refusals.
  auto requireNothing = [&](std::int32_t number, std::int32_t kind) {
    void* made = module->makeModule()(number, kind, callback_registry::callback(), nullptr);
    ++refused;
    // Whatever it made cannot be closed safely: its kind is unknown.
    require(made == nullptr, "makeModule(" + std::to_string(number) + ", " + std::to_string(kind) +
                                 ") made an instance; " + held + ", of kinds 1 (DSP) and 2 (GUI)");
  };
  // Wrong numbers go with valid kinds here, and wrong kinds with valid numbers below, so each call
  // has a single reason to be refused.
  for (const std::int32_t number :
       numbersExcept(random, {count, count + 1, -1, IntMax, IntMin}, 0, count - 1, 8)) {
    requireNothing(number, 1);
    requireNothing(number, 2);
  }
  for (const std::int32_t kind :
       numbersExcept(random, {0, 3, 4, -1, -2, 100, IntMax, IntMin}, 1, 2, 16)) {
    for (std::int32_t number = 0; number < count; ++number) requireNothing(number, kind);
  }
  context.note("getModuleProperties asked for " + std::to_string(asked) +
               " module numbers, makeModule refused " + std::to_string(refused) +
               " numbers and kinds; " + held);
}

}  // namespace vxhost::check
