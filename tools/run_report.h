// The JSON record that run --report writes (the outcome's name from tools/run_outcome.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device_state.h"
#include "tools/device_json.h"

namespace fw::tools {

struct FaultRecord {
  std::string fault;  // as --fault takes it
  bool struck = false;
};

// The program that ran the update: the runner itself with its built-in payload, or --program FILE.
struct ProgramRecord {
  std::string path;                           // the runner's own file, or FILE as given
  std::optional<std::uint32_t> crc32;         // of the whole file; null when it was not read
  std::optional<std::string> payloadVersion;  // its payload's description; null when unknown
};

// The run options that change what the run checks.
struct RunChecks {
  bool alignment = false;  // run --program without --no-check-alignment: unaligned accesses stop it
  bool testBuild = false;  // --test-build: the storage manager's test stand-in accepted
  bool assumeRecovered = false;  // --assume-recovered: a device that does not start is run on
};

struct RunReport {
  std::string outcome;
  std::optional<std::string> reason;   // refused, unverified and not-run runs
  std::optional<std::string> message;  // the runner's line that says why, without its prefix
  int status = 0;                      // the runner's exit status
  std::string device;                  // the device folder, as the run names it
  std::string started, ended;          // UTC, in the history's form
  // The registry's SysObjectID, ModelName and Version.
  BeforeAfter sysObjectId, modelName, registryVersion;
  std::optional<std::string> chipsVersion;  // as the history's line has it
  std::optional<std::string> payloadModelName, payloadVersion;
  bool imageVerified = false;
  std::uint32_t imageCrc32 = 0;            // the chips' bytes over the image's length
  std::optional<sim::ImageDamage> damage;  // after the run: see AddStartFields
  std::uint64_t deviceMicros = 0;
  std::string deviceTime;  // as the runner's line says it
  std::vector<FaultRecord> faults;
  bool inputEnded = false;
  std::string transcript;
  // run --program: the instructions the ARM program ran, and where a program fault stopped it.
  std::optional<std::uint64_t> cpuInstructions;
  std::optional<std::uint32_t> exitCode;  // the ARM program's own, when its process ended
  std::optional<std::uint32_t> faultPc;
  std::optional<std::string> faultFunction;  // empty when the program has no symbols
  ProgramRecord program;
  RunChecks checks;
};

// The report as one JSON object on one line, with a line feed.
std::string ReportJson(const RunReport& report);

}  // namespace fw::tools
