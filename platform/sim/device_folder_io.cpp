// Opening an existing device folder and writing it back: registry.reg, files/, state, the chips.
#include "platform/sim/device_folder_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sim/host_files.h"

namespace fw::sim {
namespace fs = std::filesystem;

std::optional<DeviceFolderParts> ReadDeviceFolder(const fs::path& dir, std::string* error,
                                                  FolderAccess access) {
  const auto fail = [error](const std::string& what) -> std::optional<DeviceFolderParts> {
    if (error != nullptr) *error = what;
    return std::nullopt;
  };
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return fail(dir.string() + ": no device folder here (make one with init)");
  }

  const fs::path registryFile = dir / "registry.reg";
  std::string text;
  std::string why;
  if (!ReadHostFile(registryFile, &text)) {
    return fail(registryFile.string() + ": missing or unreadable; not a device folder?");
  }
  auto registry = SimRegistry::Load(text, &why);
  if (!registry) return fail(registryFile.string() + " " + why);

  const fs::path filesFolder = dir / "files";
  if (!fs::is_directory(filesFolder, ec)) {
    return fail(filesFolder.string() + (fs::exists(filesFolder, ec)
                                            ? ": not a folder; the device's file system must be one"
                                            : ": the device's file system folder is missing"));
  }

  const fs::path stateFile = dir / "state";
  if (!ReadHostFile(stateFile, &text)) {
    return fail(stateFile.string() + ": missing or unreadable; not a device folder?");
  }
  auto state = DeviceState::Parse(text, &why);
  if (!state) return fail(stateFile.string() + " " + why);

  DeviceFolderParts parts{std::move(*registry), std::move(*state), {}};
  const std::uint64_t chipBytes = parts.state.geometry.ChipBytes();
  for (std::uint32_t n = 1; n <= 2; ++n) {
    const fs::path chipFile = dir / ("nor" + std::to_string(n) + ".bin");
    const fs::file_status status = fs::status(chipFile, ec);
    if (!fs::is_regular_file(status)) {
      return fail(chipFile.string() + (fs::exists(status)
                                           ? ": not a regular file; a chip is a file of raw bytes"
                                           : ": the chip file is missing"));
    }
    const std::uint64_t size = fs::file_size(chipFile, ec);
    if (ec || size != chipBytes) {
      return fail(chipFile.string() + ": " + std::to_string(size) + " bytes, but the geometry in " +
                  stateFile.string() + " needs " + std::to_string(chipBytes) +
                  " (block_size * block_count)");
    }
    parts.chips[n - 1] =
        MappedChip::Map(chipFile, chipBytes, &why, access == FolderAccess::ReadOnly);
    if (!parts.chips[n - 1]) return fail(why);
  }
  if (access == FolderAccess::ReadWrite) {
    // Found out now, not after programming: a device saved in part never existed. The folder
    // takes the new registry.reg and state, written beside the old ones and renamed over them.
    for (const fs::path& part : {dir, registryFile, stateFile, filesFolder}) {
      if (::access(part.c_str(), W_OK) != 0) {
        return fail(part.string() + ": cannot be written (" + std::strerror(errno) +
                    "), and a run saves it; make it writable or copy the device");
      }
    }
  }
  return parts;
}

bool WriteDeviceFolder(const fs::path& dir, DeviceFolderParts& parts, std::string* error) {
  if (!ReplaceHostFile(dir / "registry.reg", parts.registry.Save(), error)) return false;
  if (!ReplaceHostFile(dir / "state", parts.state.Serialize(), error)) return false;
  for (auto& chip : parts.chips) {
    if (!chip->Sync()) {
      if (error != nullptr) *error = "cannot write the chips back to " + dir.string();
      return false;
    }
  }
  return true;
}

std::optional<std::uint32_t> ClaimMarkerOnDisk(const fs::path& dir) {
  std::string text;
  std::string ignored;
  if (!ReadHostFile(dir / "state", &text)) return std::nullopt;
  const auto onDisk = DeviceState::Parse(text, &ignored);
  if (!onDisk) return std::nullopt;
  return onDisk->claimMarker;
}

}  // namespace fw::sim
