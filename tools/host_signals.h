// The host's signals during a run: a closed output pipe, an interrupt, a termination.
#pragma once

#include <csignal>

namespace fw::tools {

// Output written to a pipe that was closed fails instead of ending the process, so that the
// console's output is dropped, as on a console that went away, and the run goes on to its end.
void DropOutputToClosedPipes();

// From now on an interrupt (SIGINT) or termination (SIGTERM) does not end the process: it sets
// the answered flag, which the simulated device reads as its power switch, so the run ends as a
// power cut and the device is saved as it comes up after one. Blocking reads return early.
const volatile std::sig_atomic_t& CatchPowerCutSignals();

}  // namespace fw::tools
