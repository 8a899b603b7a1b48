// The runner's command line: argv parsed into options or one error line, with no side effects.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"
#include "platform/sim/faults.h"

namespace fw::tools {

// The runner's own exit statuses, beside the updater's 0 and 1.
inline constexpr int STATUS_RUNNER_ERROR = 2;  // usage error, unusable folder, host file error
inline constexpr int STATUS_POWER_LOST = 3;    // the power failed during the run
// The updater's process ended during the run, or waits where the device would never go on.
inline constexpr int STATUS_RUN_STOPPED = 3;
// restart: the device did not start (its image is damaged).
inline constexpr int STATUS_DOES_NOT_START = 1;
// payload, inspect: an entry's bytes are not those the program's record names.
inline constexpr int STATUS_PAYLOAD_DIFFERS = 1;

inline constexpr std::string_view PROGRAM_NAME = "fwupdate-sim";
inline constexpr std::string_view DEFAULT_DEVICE_DIR = "sim-device";

enum class Command { None, Init, Run, Show, Restart, Payload, Inspect };

struct Options {
  Command command = Command::None;
  bool help = false;     // --help: print the command's help and nothing else
  bool version = false;  // --version (before any command): the versions and nothing else
  // init, show, restart: DIR; run: --device DIR (empty: the default device); inspect: FILE.
  std::string dir;
  std::vector<std::string> dirs;   // show: every DIR given (dir is the first)
  bool json = false;               // show, payload, inspect --json
  bool check = false;              // show --check
  bool legacy = false;             // init --legacy
  std::string traceFile;           // run --trace FILE
  std::string reportFile;          // run --report FILE
  bool noWait = false;             // run --no-wait
  bool assumeRecovered = false;    // run --assume-recovered: a damaged image was restored
  std::optional<double> pace;      // run --pace FACTOR: the device's speed times FACTOR
  std::vector<sim::Fault> faults;  // run --fault FAULT, in order
  std::string argumentText;        // run: the words after "--" joined by single spaces (UTF-8)
  std::string program;             // run --program FILE: the ARM program to run in its place
  bool checkAlignment = false;     // run --check-alignment: the default, said again
  bool noCheckAlignment = false;   // run --no-check-alignment: unaligned accesses go through
  bool testBuild = false;          // run --test-build: FILE is the project's ARM test build
  std::string extractDir;          // payload --extract DIR
  bool force = false;              // payload --force: --extract may write over files in DIR
};

// Parses the arguments after the program's name, or one line (without the program's prefix)
// naming the usage error. With --help a missing DIR is no error: help is shown.
Expected<Options> ParseOptions(std::span<const std::string_view> args);

}  // namespace fw::tools
