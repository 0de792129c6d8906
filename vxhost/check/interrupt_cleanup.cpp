/*
 * Keeps the running child's group number and up to 16 file paths in static storage. A path enters
 * by claiming a free slot with a compare-exchange, and is emptied before its slot is given up.
 */
#include "vxhost/check/interrupt_cleanup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vxhost::check::cleanup {

namespace {

constexpr int Slots = 16;
constexpr std::size_t PathBytes = 4096;

struct Slot {
  std::atomic<bool> used{false};
  char path[PathBytes];
};

Slot files[Slots];
std::atomic<std::intptr_t> runningGroup{0};

}  // namespace

int addFile(const char* path) noexcept {
  // 4095 characters is the longest path that fits with its NUL.
  if (std::strlen(path) >= PathBytes) return -1;
  for (int i = 0; i < Slots; ++i) {
    bool expected = false;
    // Claimed first, then filled: a handler reads the path only of a slot marked ready below.
    if (files[i].used.compare_exchange_strong(expected, true)) {
      files[i].path[0] = '\0';
      std::atomic_signal_fence(std::memory_order_seq_cst);
      std::strcpy(files[i].path, path);
      return i;
    }
  }
  return -1;
}

void removeFile(int slot) noexcept {
  if (slot < 0 || slot >= Slots) return;
  files[slot].path[0] = '\0';
  files[slot].used.store(false);
}

void setGroup(std::intptr_t group) noexcept { runningGroup.store(group); }
std::intptr_t group() noexcept { return runningGroup.load(); }

void removeFiles() noexcept {
  for (Slot& slot : files) {
    // An empty path marks a slot still being filled or released.
    if (slot.used.load() && slot.path[0] != '\0') std::remove(slot.path);
  }
}

}  // namespace vxhost::check::cleanup
