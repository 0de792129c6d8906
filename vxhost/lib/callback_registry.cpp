#include "vxhost/lib/callback_registry.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace vxhost::callback_registry {

namespace {

// Lookups, one per host call, share the lock: audio threads calling the host at once do not wait
// for one another. Only making and closing an instance takes it alone.
struct Registry {
  std::shared_mutex mutex;
  std::vector<std::pair<const void*, HostChannel*>> entries;
  std::atomic<std::uint64_t> unknownCalls{0};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

HostChannel* find(const void* descriptor) noexcept {
  Registry& r = registry();
  const std::shared_lock lock(r.mutex);
  for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
    if (it->first == descriptor) return it->second;
  }
  return nullptr;
}

extern "C" vorlanx::HostResult VORLANX_CALL hostCallback(void* descriptor, std::int32_t opcode,
                                                         std::int32_t index, std::int32_t value,
                                                         void* pointer, float option) {
  // The lock covers the lookup only: serving may call back into modules, which call the host.
  HostChannel* channel = find(descriptor);
  if (channel == nullptr) {
    registry().unknownCalls.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  return channel->serve(opcode, index, value, pointer, option);
}

}  // namespace

vorlanx::HostCallback callback() noexcept { return &hostCallback; }

void add(const void* descriptor, HostChannel* channel) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  r.entries.emplace_back(descriptor, channel);
}

void remove(const void* descriptor, const HostChannel* channel) noexcept {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
    if (it->first == descriptor && it->second == channel) {
      r.entries.erase(std::next(it).base());
      return;
    }
  }
}

std::uint64_t unknownDescriptorCalls() noexcept {
  return registry().unknownCalls.load(std::memory_order_relaxed);
}

}  // namespace vxhost::callback_registry
