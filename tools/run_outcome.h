// A run's outcome in one word, from the facts of the run: shared by the history and the report.
#pragma once

#include <optional>
#include <string_view>

namespace fw::tools {

// The documented outcomes of a run of the updater on a device.
enum class RunOutcome {
  Updated,       // status 0, and the chips hold this payload's image, verified
  Declined,      // status 0 before any flash block was erased: nothing changed
  Refused,       // the updater refused before anything changed
  Unverified,    // the flash was changed, but the chips do not hold this payload's image, verified
  PowerCut,      // the power failed during the run
  ProcessEnded,  // the updater's process ended during the run (a signal, the end fault)
  StoppedWaiting,  // the device would wait there for ever (a claim marker left set)
  ProgramFault,    // the ARM program did what the device would not forgive, and was ended
  NotRun,          // the runner refused before the updater started (the device did not start)
};

struct RunFacts {
  bool began = true;           // false: refused before the updater ran (the runner's own checks)
  int status = 0;              // the updater's exit status
  bool flashChanged = false;   // a flash block was erased in the run
  bool chipsVerified = false;  // the chips hold this payload's image, verified, after the run
  bool powerLost = false;
  bool processEnded = false;  // a signal or the end fault ended the updater's process
  bool waitsForever = false;  // the device would wait where the run stopped
  bool programFault = false;  // the ARM program faulted (its kernel ends the process there)
};

RunOutcome DeriveOutcome(const RunFacts& facts);

// "updated", "declined", "refused", "unverified", "power-cut", "process-ended", "stopped-waiting",
// "program-fault", "not-run".
std::string_view OutcomeName(RunOutcome outcome);
// The outcome a name stands for; nullopt for any other text.
std::optional<RunOutcome> OutcomeFromName(std::string_view name);

}  // namespace fw::tools
