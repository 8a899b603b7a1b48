// Making a new simulated device folder: registry.reg, files/, nor1.bin, nor2.bin, state.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/host/expected.h"
#include "platform/sim/device_state.h"

namespace fw::sim {

struct InitOptions {
  bool legacy = false;   // "Version" "V1.0" and no "\windows\fsdcs.dll"
  NorGeometry geometry;  // 16 MiB chips by default
  // Nonzero once a signal asks the process to end: the folder is not made, and nothing of it
  // is left behind.
  const volatile std::sig_atomic_t* stop = nullptr;
};

// The registry a new device starts with, as REGEDIT4 text.
std::string DefaultRegistryText(bool legacy);

// Makes a new device in dir (created when missing). Refuses a folder that exists and is not
// empty. One line saying why on failure, when nothing of it (nor a parent folder made for it)
// is left. The device is built in a temporary folder ".init-XXXXXX" beside dir, locked while it
// is built; one whose maker has gone (killed) is removed by the next init beside it.
Expected<void> InitDeviceFolder(const std::filesystem::path& dir, const InitOptions& options);

// The byte a new device holds at offset of chip (1 or 2): a boot-loader pattern in the reserved
// area of flash 1, an older image elsewhere. Deterministic, so tests can check what was kept.
std::uint8_t InitialChipByte(std::uint32_t chip, std::uint64_t offset);

}  // namespace fw::sim
