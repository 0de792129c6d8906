/*
 * Keeps one self-rewriting progress line on a terminal during a long run, without letting it mix
 * with rows printed to the same terminal. Each update may redraw the line in place, and rows
 * written through the clearing buffer erase it first. Both sides share the flag that says whether
 * the line is on screen, so erasing costs nothing when there is nothing to erase.
 */
#include "vxhost/cli/run_progress.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace {

// A run that ends within this time shows no progress line.
constexpr std::chrono::milliseconds QuietFor{2000};
constexpr std::chrono::milliseconds Every{250};
constexpr const char* ClearLine = "\r\033[K";

RunProgress::Terminal standardTerminals() {
#if defined(_WIN32)
  const bool err = _isatty(_fileno(stderr)) != 0;
  const bool out = _isatty(_fileno(stdout)) != 0;
#else
  const bool err = isatty(STDERR_FILENO) != 0;
  const bool out = isatty(STDOUT_FILENO) != 0;
#endif
  // Two terminals at once are taken for one: the common case, and the safe one (a cleared line
  // on another terminal is drawn again at once).
  return {err, err && out};
}

}  // namespace

// An end-of-file value carries no character, so it reports success without touching the line.
RunProgress::ClearingBuffer::int_type RunProgress::ClearingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  progress_.clear();
  return to_->sputc(traits_type::to_char_type(c));
}

std::streamsize RunProgress::ClearingBuffer::xsputn(const char* text, std::streamsize count) {
  if (count > 0) progress_.clear();
  return to_->sputn(text, count);
}

int RunProgress::ClearingBuffer::sync() { return to_->pubsync(); }

RunProgress::RunProgress(std::int64_t samples, double sampleRate, std::ostream& rows)
    : RunProgress(samples, sampleRate, rows, std::cerr, standardTerminals(), QuietFor) {}

// Rows take the detour through the clearing buffer only when they share the line's terminal;
// otherwise they go straight to their stream.
RunProgress::RunProgress(std::int64_t samples, double sampleRate, std::ostream& rows,
                         std::ostream& line, Terminal terminal, std::chrono::milliseconds quietFor)
    : samples_(samples),
      sampleRate_(sampleRate),
      rowsTarget_(rows),
      line_(line),
      terminal_(terminal),
      quietFor_(quietFor),
      buffer_(*this, rows.rdbuf()),
      clearing_(&buffer_),
      rows_(terminal.line && terminal.rows ? &clearing_ : &rows),
      start_(Clock::now()) {}

void RunProgress::clear() {
  if (!shown_) return;
  line_ << ClearLine << std::flush;
  shown_ = false;
  cleared_ = true;
}

void RunProgress::update(std::int64_t clock) {
  if (!terminal_.line) return;
  const Clock::time_point now = Clock::now();
  // The redraw interval holds only while the line is visible: once rows have cleared it, the next
  // update draws it again at once.
  if (now - start_ < quietFor_ || (shown_ && now - lastShown_ < Every)) return;
  // The rows reach the terminal before the line is drawn after them.
  if (rows_ == &clearing_) {
    clearing_.flush();
    rowsTarget_.flush();
  }
  lastShown_ = now;
  shown_ = true;
  cleared_ = false;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double simulated = static_cast<double>(clock) / sampleRate_;
  // At 48000 Hz, 480000 of 1440000 samples after 5 s are 10 s simulated, so 2x real time and 20 /
  // 2 = 10 s left.
  const double speed = elapsed > 0.0 ? simulated / elapsed : 0.0;
  const double left =
      speed > 0.0 ? (static_cast<double>(samples_ - clock) / sampleRate_) / speed : 0.0;
  char text[160];
  // The closing erase sequence removes the tail of a longer previous text.
  std::snprintf(text, sizeof text,
                "\r  %.1f s of %.1f s simulated (%.0f%%), %.1fx real time, %.0f s left\033[K",
                simulated, static_cast<double>(samples_) / sampleRate_,
                samples_ > 0 ? 100.0 * static_cast<double>(clock) / static_cast<double>(samples_)
                             : 100.0,
                speed, left);
  line_ << text << std::flush;
}

void RunProgress::finish() {
  if (!shown_) return;
  line_ << ClearLine << std::flush;
  shown_ = false;
}

}  // namespace vxhost::cli
