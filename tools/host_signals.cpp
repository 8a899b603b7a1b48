// Signal dispositions of the host runner.
#include "tools/host_signals.h"

#include <csignal>

namespace fw::tools {

namespace {

// A signal handler can reach nothing else: the one flag of the process, set and never cleared.
volatile std::sig_atomic_t powerCut = 0;

extern "C" void CutThePower(int) { powerCut = 1; }

}  // namespace

void DropOutputToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

const volatile std::sig_atomic_t& CatchPowerCutSignals() {
  struct sigaction action {};
  action.sa_handler = CutThePower;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return powerCut;
}

}  // namespace fw::tools
