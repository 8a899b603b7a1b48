// Opening an existing device folder and writing it back: registry.reg, files/, state, the chips.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/expected.h"
#include "platform/sim/device_state.h"
#include "platform/sim/mapped_chip.h"
#include "platform/sim/registry.h"

namespace fw::sim {

// What a device folder holds besides its files (which stay on the host, in DIR/files).
struct DeviceFolderParts {
  SimRegistry registry;
  DeviceState state;
  std::unique_ptr<MappedChip> chips[2];
  // The registry and state as read, in the writer's form: a run that changed neither leaves
  // their files as they were, hand formatting and comments included.
  std::string registryAsRead;
  std::string stateAsRead;
};

// How a device folder is opened: to be saved afterwards, or only looked at.
enum class FolderAccess { ReadWrite, ReadOnly };

// The parts of the device in dir, or one line a user can act on when it is not a usable device:
// a missing or malformed part, chips of the wrong size, and for ReadWrite a part that could not
// be saved afterwards. ReadOnly opens every part read-only: the chips are private copies, and
// the parts must not be given to WriteDeviceFolder.
Expected<DeviceFolderParts> ReadDeviceFolder(const std::filesystem::path& dir,
                                             FolderAccess access = FolderAccess::ReadWrite);

// Writes registry.reg and state back (each replaced whole, and only when changed since they
// were read) and syncs the chips.
Expected<void> WriteDeviceFolder(const std::filesystem::path& dir, DeviceFolderParts& parts);

// The claim marker as the state file in dir now holds it; nullopt when the file is unreadable.
std::optional<std::uint32_t> ClaimMarkerOnDisk(const std::filesystem::path& dir);

}  // namespace fw::sim
