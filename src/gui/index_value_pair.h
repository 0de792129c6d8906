#pragma once

#include <cstdint>

namespace vorlanx {

// The host's index and value arguments of GUI dispatcher opcodes 3 to 5, passed on by value.
struct IndexValuePair {
  std::int32_t index;
  std::int32_t value;
};

}  // namespace vorlanx
