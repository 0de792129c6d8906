#pragma once
// For test programs that link the probe: replaces the global allocation functions so that a test
// can make the next nothrow array allocation fail, and can count the nothrow arrays still alive.
// The module allocates its pin array and its wide-text buffer that way.

#include <cstddef>

namespace vorlanx::test::array_allocation {

// The next operator new[](size, nothrow) returns null instead of allocating.
void failNext();
// Arrays from operator new[](size, nothrow) not yet released with delete[].
std::size_t live();

}  // namespace vorlanx::test::array_allocation
