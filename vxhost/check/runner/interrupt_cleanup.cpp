/*
 * Holds, in static tables, what an interrupt handler has to remove, close and say. Ordinary code
 * registers files and reports and releases them again, and the used flag of a slot tells the
 * handler's side, removeFiles and closeReports, whether to look at it. Changes to a report are
 * made under InterruptsHeldOff, so that its content and its closing match whenever a handler runs.
 */
#include "vxhost/check/runner/interrupt_cleanup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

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

struct ReportSlot {
  std::atomic<bool> used{false};
  int descriptor = -1;
  char temporary[PathBytes];
  char path[PathBytes];
  Closing closing;
};

constexpr int ReportSlots = 4;
ReportSlot reports[ReportSlots];

// Only the pointer is kept, so the text must live as long as it is set.
const char* volatile stopNote = nullptr;

// A partial write goes on from where it stopped; a result of zero or less ends the loop and leaves
// the rest unwritten.
void writeAll(int descriptor, const char* data, std::size_t size) noexcept {
  while (size > 0) {
#if defined(_WIN32)
    const int written = _write(descriptor, data, static_cast<unsigned>(size));
#else
    const ssize_t written = write(descriptor, data, size);
#endif
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

#if defined(_WIN32)
SRWLOCK heldOff = SRWLOCK_INIT;
#else
constexpr int Interrupts[] = {SIGINT, SIGTERM, SIGHUP};
#endif

}  // namespace

int addFile(const char* path) noexcept {
  // The longest path that fits has 4095 characters, leaving a byte for the terminator.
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

// Takes the -1 of a failed addFile and does nothing, so an owner need not check. The path is
// emptied before the slot is given up, as removeFiles skips an empty one.
void removeFile(int slot) noexcept {
  if (slot < 0 || slot >= Slots) return;
  files[slot].path[0] = '\0';
  files[slot].used.store(false);
}

void setGroup(std::intptr_t group) noexcept { runningGroup.store(group); }
std::intptr_t group() noexcept { return runningGroup.load(); }

void removeFiles() noexcept {
  for (Slot& slot : files) {
    if (slot.used.load() && slot.path[0] != '\0') std::remove(slot.path);
  }
}

int addReport(int descriptor, const char* temporaryPath, const char* path) noexcept {
  if (std::strlen(temporaryPath) >= PathBytes || std::strlen(path) >= PathBytes) return -1;
  for (int i = 0; i < ReportSlots; ++i) {
    ReportSlot& slot = reports[i];
    if (slot.used.load()) continue;
    slot.descriptor = descriptor;
    std::strcpy(slot.temporary, temporaryPath);
    std::strcpy(slot.path, path);
    // Clears what the slot's last report left, so that its old pieces are not written to the new
    // one.
    slot.closing = Closing{};
    // Set last, once every field is filled, because closeReports reads any slot marked used.
    slot.used.store(true);
    return i;
  }
  return -1;
}

void setClosing(int slot, const Closing& closing) noexcept {
  // Copies the pointers and sizes, not the bytes they refer to.
  if (slot >= 0 && slot < ReportSlots) reports[slot].closing = closing;
}

void removeReport(int slot) noexcept {
  if (slot >= 0 && slot < ReportSlots) reports[slot].used.store(false);
}

void closeReports() noexcept {
  for (ReportSlot& slot : reports) {
    if (!slot.used.load()) continue;
    for (int piece = 0; piece < ClosingPieces; ++piece) {
      if (slot.closing.data[piece] != nullptr)
        writeAll(slot.descriptor, slot.closing.data[piece], slot.closing.size[piece]);
    }
    // A report written directly is complete with its closing and has nothing to rename.
    if (slot.temporary[0] == '\0') continue;
#if defined(_WIN32)
    // A file open here cannot be renamed.
    _close(slot.descriptor);
    MoveFileExA(slot.temporary, slot.path, MOVEFILE_REPLACE_EXISTING);
#else
    // On POSIX an open file can be renamed, and a file already at the path is replaced in one
    // step.
    rename(slot.temporary, slot.path);
#endif
    slot.used.store(false);
  }
}

void setStopNote(const char* note) noexcept { stopNote = note; }

void writeStopNote(const char* signal) noexcept {
  const char* note = stopNote;
  if (note == nullptr || note[0] == '\0') return;
  const char* parts[] = {"vxhost check: stopped by ", signal, note, "\n"};
  // Goes straight to descriptor 2, since the interrupted code may hold the lock of a stdio stream.
  for (const char* part : parts) writeAll(2, part, std::strlen(part));
}

InterruptsHeldOff::InterruptsHeldOff() noexcept {
#if defined(_WIN32)
  // A console handler runs on a thread of its own, so a lock makes it wait. This kind cannot be
  // taken twice by one thread, hence no nesting.
  AcquireSRWLockExclusive(&heldOff);
#else
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : Interrupts) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t*>(saved_));
#endif
}

InterruptsHeldOff::~InterruptsHeldOff() {
#if defined(_WIN32)
  ReleaseSRWLockExclusive(&heldOff);
#else
  // Puts back the earlier mask instead of unblocking, so an inner holder leaves an outer one's
  // signals blocked. A signal that arrived meanwhile is delivered once it is unblocked.
  sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
#endif
}

void holdOffForever() noexcept {
#if defined(_WIN32)
  AcquireSRWLockExclusive(&heldOff);
#endif
}

}  // namespace vxhost::check::cleanup
