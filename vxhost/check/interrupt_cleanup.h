#pragma once
// What this process must end and remove if it is interrupted while it runs a check's child: the
// child's process group (its job object on Windows) and the temporary files. Kept in fixed slots,
// so that a signal handler can read them without taking a lock or allocating.

#include <cstddef>
#include <cstdint>

namespace vxhost::check::cleanup {

// Returns the slot of the file, or -1 when all slots are taken (the file is then removed only by
// its owner).
int addFile(const char* path) noexcept;
void removeFile(int slot) noexcept;
// The group (POSIX: a process group id; Windows: a job handle as a number) being run; 0 for none.
void setGroup(std::intptr_t group) noexcept;
std::intptr_t group() noexcept;
// Removes every registered file; safe in a signal handler.
void removeFiles() noexcept;

}  // namespace vxhost::check::cleanup
