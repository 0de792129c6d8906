#pragma once
// What this process must end, remove and close if it is interrupted (SIGINT, SIGTERM, SIGHUP;
// Ctrl+C on Windows) while it checks modules: the running child's process group (its job object on
// Windows), the temporary files, and the reports written as the checks end, which are closed so
// that what they hold stays valid. Kept in fixed slots, so that a signal handler can read them
// without taking a lock or allocating.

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

// A report open on `descriptor`: on an interrupt its closing is written there and, when it is
// written under a temporary name, the file is renamed into place (an empty `temporaryPath` for
// one written directly, standard output among them). Returns the slot, or -1 when the paths are
// too long or all slots are taken.
int addReport(int descriptor, const char* temporaryPath, const char* path) noexcept;
// What closes the report as it stands: pieces written one after the other, which the caller keeps
// unchanged until the next call. Set, like everything written to the report, while interrupts are
// held off.
constexpr int ClosingPieces = 6;
struct Closing {
  const char* data[ClosingPieces] = {};
  std::size_t size[ClosingPieces] = {};
};
void setClosing(int slot, const Closing& closing) noexcept;
void removeReport(int slot) noexcept;
// Writes every report's closing and puts it in place; for the interrupt handlers.
void closeReports() noexcept;

// The line the interrupt handlers write to standard error before the process ends, after
// "vxhost check: stopped by SIGTERM": "; the reports hold the checks that had ended". Empty for
// none.
void setStopNote(const char* note) noexcept;
// Writes "<program>: stopped by <signal><note>\n" when a note is set; for the handlers.
void writeStopNote(const char* signal) noexcept;

// While it lives, the interrupt handlers wait: POSIX blocks the signals, Windows holds the lock
// the console handler takes first. Not to be nested on Windows.
class InterruptsHeldOff {
 public:
  InterruptsHeldOff() noexcept;
  ~InterruptsHeldOff();
  InterruptsHeldOff(const InterruptsHeldOff&) = delete;
  InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;

 private:
  alignas(16) unsigned char saved_[256];  // POSIX: the signal mask before
};

// Windows: taken by the console handler before it ends the process, and never given back.
void holdOffForever() noexcept;

}  // namespace vxhost::check::cleanup
