#pragma once
// The pieces of JSON text the tool's machine-readable outputs are written with.

#include <cstdint>
#include <string>

namespace vxhost {

// A JSON string: quotes, backslashes and control characters escaped; other bytes as they are.
std::string jsonString(const std::string& text);
// A JSON number; null for NaN and the infinities, which JSON cannot hold.
std::string jsonNumber(double value);
std::string jsonNumber(std::int64_t value);
std::string jsonNumber(std::uint64_t value);
inline const char* jsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace vxhost
