/*
 * Draws by ratio by interpolating between logarithms, and gives each check its own seed by hashing
 * its name into the run's seed and taking one generator step.
 */
#include "vxhost/check/checks/random.h"

#include <cmath>

namespace vxhost::check {

// With lo 1 and hi 10000, a unit() of 0.5 gives 100.
double Random::logBetween(double lo, double hi) noexcept {
  return std::exp(std::log(lo) + unit() * (std::log(hi) - std::log(lo)));
}

std::uint64_t Random::forCheck(std::uint64_t seed, std::string_view name) noexcept {
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  Random mixer(seed ^ hash);
  return mixer.next();
}

}  // namespace vxhost::check
