#include "vxhost/cli/run_progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace {

constexpr std::chrono::milliseconds QuietFor{2000};
constexpr std::chrono::milliseconds Every{250};

bool standardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

RunProgress::RunProgress(std::int64_t samples, double sampleRate)
    : samples_(samples), sampleRate_(sampleRate), terminal_(standardErrorIsTerminal()), start_(Clock::now()) {}

void RunProgress::update(std::int64_t clock) {
  if (!terminal_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < QuietFor || (shown_ && now - lastShown_ < Every)) return;
  lastShown_ = now;
  shown_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double simulated = static_cast<double>(clock) / sampleRate_;
  const double speed = elapsed > 0.0 ? simulated / elapsed : 0.0;
  const double left = speed > 0.0 ? (static_cast<double>(samples_ - clock) / sampleRate_) / speed : 0.0;
  std::fprintf(stderr, "\r  %.1f s of %.1f s simulated (%.0f%%), %.1fx real time, %.0f s left\033[K",
               simulated, static_cast<double>(samples_) / sampleRate_,
               samples_ > 0 ? 100.0 * static_cast<double>(clock) / static_cast<double>(samples_) : 100.0, speed, left);
  std::fflush(stderr);
}

void RunProgress::finish() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace vxhost::cli
