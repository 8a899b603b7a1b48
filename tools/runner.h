// The init and run commands: making a device folder, and the updater's run on one.
#pragma once

#include <csignal>
#include <ostream>

#include "device/payload_store.h"
#include "tools/options.h"

namespace fw::tools {

// Makes a new device in options.dir with 16 MiB chips. 0, or STATUS_RUNNER_ERROR with a message.
// stop, when given, holds the signal that asks the process to end (see CatchInitSignals): the
// temporary folder is removed, and the process ends by that signal.
int InitCommand(const Options& options, std::ostream& err,
                const volatile std::sig_atomic_t* stop = nullptr);

// Runs the updater on the device (the updater's console on standard input and output), saves
// the device and answers the updater's exit status; STATUS_POWER_LOST after a power loss,
// STATUS_RUN_STOPPED when the updater's process ended or would wait for ever, and
// STATUS_RUNNER_ERROR with a message when the device or the trace file cannot be used.
// endSwitch, when given, ends the updater's process once it reads nonzero, holding the signal
// that set it (see CatchEndSignals); a console read it interrupts then ends the input.
int RunCommand(const Options& options, const PayloadStore& store, std::ostream& err,
               const volatile std::sig_atomic_t* endSwitch = nullptr);

// Restarts the device in options.dir and boots the image on its chips (see BootPayloadImage),
// saying on err what happened. 0, or STATUS_RUNNER_ERROR with a message.
int RestartCommand(const Options& options, const PayloadStore& store, std::ostream& err);

}  // namespace fw::tools
