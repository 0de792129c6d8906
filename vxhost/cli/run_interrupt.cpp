#include "vxhost/cli/run_interrupt.h"

#include <csignal>

namespace vxhost::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
using Handler = void (*)(int);
Handler previousHandler = SIG_DFL;

extern "C" void onInterrupt(int) {
  stopRequested = 1;
  // A second Ctrl-C ends the tool at once, as it would without the run's handling.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

RunInterrupt::RunInterrupt() {
  stopRequested = 0;
  previousHandler = std::signal(SIGINT, onInterrupt);
  if (previousHandler == SIG_ERR) previousHandler = SIG_DFL;
}

RunInterrupt::~RunInterrupt() { std::signal(SIGINT, previousHandler); }

bool RunInterrupt::requested() const noexcept { return stopRequested != 0; }

}  // namespace vxhost::cli
