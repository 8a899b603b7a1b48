// The shipped ARM program run as the device would run it: checked and loaded as the CE loader
// would, its imports answered (the CE calls over the simulated device's Platform, the C runtime
// by the runner), then run on the emulated CPU until its process ends or it faults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "emulator/pe_file.h"
#include "emulator/pe_resources.h"
#include "platform/host/expected.h"
#include "platform/sim/sim_platform.h"

namespace fw::emulator {

// The library the project's ARM test build takes the storage manager from (the shipped program
// links it statically); the runner answers it over the platform's storage manager.
inline constexpr std::string_view TEST_STORE_LIBRARY = "storeapi_standin.dll";

struct ArmFault {
  std::string reason;  // as CpuFault's
  std::uint32_t pc = 0;
  bool pcExact = true;   // false: the start of the block that holds the instruction
  std::string function;  // "name+0xOFF" from the program's symbols; empty without them
  std::string what;
};

struct ArmRun {
  std::optional<std::uint32_t> exitCode;  // the process ended with this code
  std::optional<ArmFault> fault;          // or this stopped it
  std::uint64_t instructions = 0;
  std::uint32_t heapPeakBytes = 0;
  bool stopped = false;  // ended by stopRequested, neither exited nor faulted
};

struct ArmRunOptions {
  bool checkAlignment = true;    // trap unaligned accesses, as the device does
  bool emptyAccessHook = false;  // the benchmark's: an access hook that checks nothing
  // Asked at every block and after every call: true ends the process there, before another
  // instruction (the power is gone, or the process was ended). Empty: never.
  std::function<bool()> stopRequested;
};

class ArmProgram {
 public:
  // Checks file (read from path) as the CE loader would, before anything runs: one line naming
  // what is wrong when it is not an ARM Windows CE program of ours. testBuild accepts the test
  // build's storage-manager library beside COREDLL.dll. The bytes must outlive the program.
  static Expected<ArmProgram> Check(std::span<const std::uint8_t> file, const std::string& path,
                                    bool testBuild);

  // Runs it on platform with the argument text (what follows the program's name). An error
  // only when the emulator cannot be set up (no CPU in this build, no room for the image).
  Expected<ArmRun> Run(sim::SimPlatform& platform, std::u16string_view argumentText,
                       const ArmRunOptions& options) const;

  const PeResources& resources() const { return resources_; }

 private:
  ArmProgram() = default;
  std::span<const std::uint8_t> file_;
  std::string path_;
  PeFile pe_;
  PeResources resources_;
  std::string storeLibrary_;
};

}  // namespace fw::emulator
