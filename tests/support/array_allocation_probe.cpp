#include "array_allocation_probe.h"

#include <cstdlib>
#include <new>

// All global forms are replaced together, so every allocation and release of the program meets in
// malloc and free and no pair is split between these and the library's own.

namespace {

bool failNextArray = false;
// Addresses of live nothrow arrays. A test keeps only a handful alive; more would be a leak.
constexpr std::size_t Slots = 64;
void* liveArrays[Slots] = {};

void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocateOrThrow(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  for (void*& slot : liveArrays) {
    if (slot == p) slot = nullptr;
  }
  std::free(p);
}

}  // namespace

namespace vorlanx::test::array_allocation {

void failNext() { failNextArray = true; }

std::size_t live() {
  std::size_t count = 0;
  for (void* slot : liveArrays) count += slot != nullptr ? 1 : 0;
  return count;
}

}  // namespace vorlanx::test::array_allocation

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNextArray) {
    failNextArray = false;
    return nullptr;
  }
  void* p = allocate(size);
  if (p == nullptr) return nullptr;
  for (void*& slot : liveArrays) {
    if (slot == nullptr) {
      slot = p;
      return p;
    }
  }
  std::abort();  // more live arrays than any test makes
}

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
