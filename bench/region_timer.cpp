#include "region_timer.h"

#include <algorithm>

namespace vorlanx::bench {

namespace {
double limitFor(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return 2.0 * *middle + 1000.0;
}
}  // namespace

void RegionTimes::fixLimit() { limit_ = limitFor(firstRegions_); }

double RegionTimes::typicalNanoseconds() const {
  if (firstRegions_.empty()) return 0.0;
  // A short run never reached the fixed limit: judge its regions by their own median.
  const double limit = firstRegions_.size() < FirstRegions ? limitFor(firstRegions_) : limit_;
  double sum = laterSum_;
  std::int64_t kept = laterKept_;
  for (double value : firstRegions_) {
    if (value <= limit) {
      sum += value;
      ++kept;
    }
  }
  return kept == 0 ? 0.0 : sum / static_cast<double>(kept);
}

}  // namespace vorlanx::bench
