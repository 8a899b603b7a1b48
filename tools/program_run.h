// run --program: a device program file for ARM Windows CE, checked before the run, its payload
// as the store every check after the run is made against, and its run on the emulated CPU.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/payload_store.h"
#include "emulator/arm_process.h"
#include "platform/host/expected.h"
#include "platform/sim/installed_image.h"

namespace fw::tools {

class ProgramFile {
 public:
  // Reads and checks the file at path as the CE loader would; one line when it is no such
  // program (or cannot be read).
  static Expected<std::unique_ptr<ProgramFile>> Open(const std::string& path, bool testBuild);

  // The payload the file carries, with the record it was built with.
  const PayloadStore& payload() const { return store_; }
  const emulator::ArmProgram& program() const { return *program_; }
  // The CRC-32 of the whole file, as read.
  std::uint32_t crc32() const;
  // The file's name (without its folder) and its CRC-32, for the record of what it installs.
  const sim::InstallingProgram& identity() const { return identity_; }

 private:
  ProgramFile() = default;
  std::vector<std::uint8_t> bytes_;
  std::optional<emulator::ArmProgram> program_;
  MemoryPayloadStore store_;
  sim::InstallingProgram identity_;
};

// The runner's line for a program the device would not have forgiven.
std::string ProgramFaultLine(const emulator::ArmFault& fault);

}  // namespace fw::tools
