// The JSON record that run --report writes (the outcome's name from tools/run_outcome.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace fw::tools {

struct FaultRecord {
  std::string fault;  // as --fault takes it
  bool struck = false;
};

struct RunReport {
  std::string outcome;
  std::optional<std::string> reason;  // refused and unverified runs, as the updater said it
  int status = 0;                     // the runner's exit status
  std::optional<std::string> modelBefore, modelAfter, versionBefore, versionAfter;
  std::optional<std::string> payloadModel, payloadVersion;
  bool imageVerified = false;
  std::uint32_t imageCrc32 = 0;  // the chips' bytes over the image's length
  std::uint64_t deviceMicros = 0;
  std::string deviceTime;  // as the runner's line says it
  std::vector<FaultRecord> faults;
  bool inputEnded = false;
  std::string transcript;
  // run --program: the instructions the ARM program ran, and where a program fault stopped it.
  std::optional<std::uint64_t> cpuInstructions;
  std::optional<std::uint32_t> faultPc;
  std::optional<std::string> faultFunction;  // empty when the program has no symbols
};

// The report as one JSON object on one line, with a line feed.
std::string ReportJson(const RunReport& report);

}  // namespace fw::tools
