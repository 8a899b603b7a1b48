// Opening an existing device folder and writing it back: registry.reg, files/, state, the chips.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/expected.h"
#include "platform/sim/device_state.h"
#include "platform/sim/file_system.h"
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
// the parts must not be given to CommitDeviceFolder.
Expected<DeviceFolderParts> ReadDeviceFolder(const std::filesystem::path& dir,
                                             FolderAccess access = FolderAccess::ReadWrite);

// The device folder's commit protocol, whole: each step is on the disk before the next one,
// which describes it, begins. 1. both chips synced; 2. every file and folder of files/ that the
// run changed synced; 3. registry.reg; 4. state (each replaced whole, only when changed since
// read or recorded, and its folder synced); 5. andThen (the run's history), when given. Before
// the first change to the chips, RecordImageChanging has put "the image is being changed" in
// state, so a crash before step 4 leaves a folder that says so. The line naming the part that
// could not be written ("the chips", a file, registry.reg, state) on failure, with the parts
// after it left as they were.
Expected<void> CommitDeviceFolder(const std::filesystem::path& dir, DeviceFolderParts& parts,
                                  const SimFileSystem& files,
                                  const std::function<void()>& andThen = {});

// Puts in dir's state, as it was read, that the image is being changed from chip and block on
// (a damaged image, on a device that still runs), on the disk before this returns; the rest of
// the state stays as read until the save. Nothing when the state already says so. What could not
// be written otherwise.
Expected<void> RecordImageChanging(const std::filesystem::path& dir, DeviceFolderParts& parts,
                                   std::uint32_t chip, std::uint32_t block);

// The new files a killed save left in dir ("state.0123abcd.new"), by name.
std::vector<std::string> LeftoverNewFiles(const std::filesystem::path& dir);
// Removes them (a run that holds the folder's lock); the names of those it could not remove.
std::vector<std::string> RemoveLeftoverNewFiles(const std::filesystem::path& dir);

// The claim marker as the state file in dir now holds it; nullopt when the file is unreadable.
std::optional<std::uint32_t> ClaimMarkerOnDisk(const std::filesystem::path& dir);

}  // namespace fw::sim
