// The allocation functions of the Windows DLL. The module allocates only with new (std::nothrow)
// and checks for null. The C++ runtime's own nothrow new calls the throwing new inside a
// try/catch, which would link the whole exception runtime (unwinder, exception allocator, the
// terminate handler that demangles and prints to stderr, and with them printf and winpthreads)
// into a DLL that never throws. These give the same answers without it: memory from malloc, at
// least one byte, null when there is none. The runtime's new would first call a new-handler, but
// the runtime is linked privately into this DLL and nothing in the DLL installs one.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
