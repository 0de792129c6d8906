#pragma once
// What feeds an AudioStream input of a patch: samples block by block, and the clocks at which the
// input's state changes (Streaming when it starts changing, Static when it turns constant,
// OneShot when it jumps from one constant to another).

#include <cstdint>
#include <limits>

namespace vxhost {

struct StreamChange {
  static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();
  std::int64_t clock = Never;
  std::int32_t state = 0;  // vorlanx::PinState
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Samples [clock, clock + count) in sample units (1.0 is 10 V). Called once per block: keep it
  // free of allocation.
  virtual void render(std::int64_t clock, float* out, std::int32_t count) const noexcept = 0;
  // The state the input has at clock 0, announced when the patch starts.
  virtual std::int32_t initialState() const noexcept = 0;
  // The first change strictly after `clock`; clock Never when there is none.
  virtual StreamChange nextChange(std::int64_t clock) const noexcept = 0;
};

}  // namespace vxhost
