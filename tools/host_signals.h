// The host's signals during a run: a closed output pipe, an interrupt, a termination.
#pragma once

#include <csignal>
#include <string>

namespace fw::tools {

// Output written to a pipe that was closed fails instead of ending the process, so that the
// console's output is dropped, as on a console that went away, and the run goes on to its end.
void DropOutputToClosedPipes();

// From now on an interrupt (SIGINT), termination (SIGTERM) or hang-up (SIGHUP) does not end the
// process: it sets the answered flag to the signal's number, which the simulated device reads as
// its end switch, so the updater's process ends there as when its console is closed or it is
// killed, and the device is saved as that leaves it. Blocking reads return early. (At a terminal
// the run's character input takes SIGHUP over: the terminal went away, the process goes.)
const volatile std::sig_atomic_t& CatchEndSignals();

// The same for init: it has no device to save, only its temporary folder to remove before the
// process ends.
const volatile std::sig_atomic_t& CatchInitSignals();

// Ends the process as the signal would have, once what it interrupted is cleaned up.
[[noreturn]] void EndBySignal(std::sig_atomic_t signal);

// The signal a flag set by CatchEndSignals or CatchInitSignals holds, by name ("SIGINT").
std::string SignalName(std::sig_atomic_t signal);

// For tests that need a signal at one exact moment of a run: raises the signal that the
// environment variable FWUPDATE_SIM_TEST_SIGNAL names ("INT" or "TERM") when it also names this
// point ("INT@save"). Does nothing otherwise.
void RaiseTestSignalAt(const char* point);

}  // namespace fw::tools
