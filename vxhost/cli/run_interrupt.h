#pragma once
// Ctrl-C during a run: the first one asks the run to stop at the end of the piece it is in, so
// that every output is complete up to there; the tool then exits with 130, as shells expect of a
// program ended by SIGINT. Outside a run Ctrl-C ends the tool as usual.

namespace vxhost::cli {

constexpr int ExitInterrupted = 130;

class RunInterrupt {
 public:
  RunInterrupt();   // starts catching Ctrl-C
  ~RunInterrupt();  // restores what was there before
  RunInterrupt(const RunInterrupt&) = delete;
  RunInterrupt& operator=(const RunInterrupt&) = delete;

  bool requested() const noexcept;
};

}  // namespace vxhost::cli
