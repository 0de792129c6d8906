/*
 * The callback is a static function with no argument for the test's object, so the live
 * StrictAnswer puts itself in a file-wide pointer that callback reads. The chosen opcode goes to
 * the test's function, any other to the host library.
 */
#include "strict_answer.h"

#include <cstdlib>
#include <utility>

#include "vxhost/lib/callback_registry.h"

namespace vorlanx::test {

namespace {
StrictAnswer* active = nullptr;
}  // namespace

StrictAnswer::StrictAnswer(std::int32_t opcode, Answer answer)
    : opcode_(opcode), answer_(std::move(answer)) {
  if (active != nullptr) std::abort();  // a test made two at once
  active = this;
}

StrictAnswer::~StrictAnswer() { active = nullptr; }

HostResult VORLANX_CALL StrictAnswer::callback(void* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t value,
                                               void* pointer, float option) {
  if (active == nullptr) std::abort();  // an instance outlived its test's fixture
  if (opcode == active->opcode_) {
    // Counted before the answer runs, so an answer that throws is counted too.
    ++active->answered_;
    return active->answer_(index, value, pointer);
  }
  return vxhost::callback_registry::callback()(descriptor, opcode, index, value, pointer, option);
}

}  // namespace vorlanx::test
