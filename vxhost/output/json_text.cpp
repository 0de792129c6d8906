/*
 * Turns strings and numbers into JSON text. jsonString returns its result with the quotes
 * included, so callers insert it as it is.
 */
#include "vxhost/output/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vxhost {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x",
                        static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // 17 significant digits are enough for any double to read back unchanged, so this text is the
  // fallback. The loop finds 0.1 at one digit, and 1000000 as 1e+06, which JSON also allows.
  std::snprintf(text, sizeof text, "%.17g", value);
  // The shortest text that reads back as the same double.
  for (int digits = 1; digits < 17; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value) return shorter;
  }
  return text;
}

std::string jsonNumber(std::int64_t value) { return std::to_string(value); }
std::string jsonNumber(std::uint64_t value) { return std::to_string(value); }

}  // namespace vxhost
