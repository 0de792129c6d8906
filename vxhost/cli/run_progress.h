#pragma once
// A run's progress on standard error, as long runs of sox or ffmpeg show it: the simulated time,
// the speed against real time and the time left, on one line rewritten in place. Shown only when
// standard error is a terminal and the run has taken longer than about two seconds; nothing is
// written otherwise.
//
// Where standard output is that terminal too, what the run prints there (timeline rows, trace
// lines) goes through rows(): the line is cleared before the first character of it and drawn again
// at the next update, so that no row starts with the progress text.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <streambuf>

namespace vxhost::cli {

class RunProgress {
 public:
  struct Terminal {
    bool line = false;  // the progress line's stream is a terminal
    bool rows = false;  // the rows' stream is the same terminal
  };

  // The progress line on standard error, the rows on `rows` (standard output).
  RunProgress(std::int64_t samples, double sampleRate, std::ostream& rows);
  // For tests: the streams, what they are, and how long the run stays quiet first.
  RunProgress(std::int64_t samples, double sampleRate, std::ostream& rows, std::ostream& line,
              Terminal terminal, std::chrono::milliseconds quietFor);
  ~RunProgress() { finish(); }
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // Where the run's rows go: a stream that clears the line first when both share a terminal, else
  // the rows' stream itself.
  std::ostream& rows() noexcept { return *rows_; }
  // Draws the line, at most every quarter second, and at once after rows have cleared it.
  void update(std::int64_t clock);
  // Clears the line, if one is shown.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;

  // Passes everything on to the rows' own buffer, clearing the line before it.
  class ClearingBuffer : public std::streambuf {
   public:
    ClearingBuffer(RunProgress& progress, std::streambuf* to) : progress_(progress), to_(to) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    RunProgress& progress_;
    std::streambuf* to_;
  };

  void clear();

  std::int64_t samples_;
  double sampleRate_;
  std::ostream& rowsTarget_;
  std::ostream& line_;
  Terminal terminal_;
  std::chrono::milliseconds quietFor_;
  ClearingBuffer buffer_;
  std::ostream clearing_;
  std::ostream* rows_;
  bool shown_ = false;
  bool cleared_ = false;  // rows cleared the line; drawn again at the next update
  Clock::time_point start_;
  Clock::time_point lastShown_;
};

}  // namespace vxhost::cli
