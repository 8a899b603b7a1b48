// Opening an existing device folder and writing it back: registry.reg, files/, state, the chips.
#include "platform/sim/device_folder_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_file.h"

namespace fw::sim {
namespace fs = std::filesystem;

namespace {

// A save writes new files beside registry.reg and state, each whole before it replaces its
// file: found out now that one can be made in dir, and that the disk has room for them (twice
// what they hold now, and some: a run adds to both).
Expected<void> CheckRoomForSave(const fs::path& dir, std::size_t partBytes) {
  const std::size_t need = 2 * partBytes + 65536;
  // Unnamed where the host can (nothing left behind even by a kill), else a unique name.
  std::string probe;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    probe = (dir / ".room-XXXXXX").string();
    fd = ::mkostemp(probe.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    return Unexpected("cannot create a file in " + dir.string() + " (" + std::strerror(errno) +
                      "), and a run saves its registry.reg and state through new files there");
  }
  const int allocated = ::posix_fallocate(fd, 0, static_cast<off_t>(need));
  ::close(fd);
  if (!probe.empty()) ::unlink(probe.c_str());
  if (allocated != 0 && allocated != EOPNOTSUPP) {
    return Unexpected(dir.string() + ": no room for the " + std::to_string(need) +
                      " bytes a run needs to save registry.reg and state (" +
                      std::strerror(allocated) + "); nothing was changed");
  }
  return {};
}

// registry.reg and state are a few KiB; a FIFO or /dev/zero there must not fill the memory.
constexpr std::size_t MAX_TEXT_PART_BYTES = std::size_t{4} << 20;
static_assert(SimRegistry::MAX_SAVED_BYTES <= MAX_TEXT_PART_BYTES,
              "the registry a run saves is one the next run reads");

// registry.reg or state as text, or the line saying what is wrong with it.
Expected<std::string> ReadTextPart(const fs::path& file) {
  Expected<std::string> text = ReadHostFile(file, MAX_TEXT_PART_BYTES);
  if (text) return text;
  // Only for the words: ReadHostFile itself refused without waiting or reading on.
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (fs::is_regular_file(status)) {
    if (fs::file_size(file, ec) > MAX_TEXT_PART_BYTES && !ec) {
      return Unexpected(file.string() + ": larger than " +
                        std::to_string(MAX_TEXT_PART_BYTES >> 20) +
                        " MiB, far more than a device's; not a device folder?");
    }
  } else if (fs::exists(status) && !fs::is_directory(status)) {
    return Unexpected(file.string() + ": not a regular file; not a device folder?");
  }
  return Unexpected(file.string() + ": missing or unreadable; not a device folder?");
}

// A part a run writes that leads (through a link) outside the folder, named in one line. A
// part that does not resolve at all is left to the checks that say it is missing.
Expected<void> CheckInside(const fs::path& dir, const fs::path& part) {
  std::error_code ec;
  const fs::path folder = fs::canonical(dir, ec);
  if (ec) return {};
  const fs::path target = fs::canonical(part, ec);
  if (ec) return {};
  const auto [end, unused] =
      std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  if (end == folder.end()) return {};
  return Unexpected(part.string() + ": leads outside the device folder (to " + target.string() +
                    "), and a run writes it; make it a file or folder of its own");
}

// A file the run writes in place (a chip, a file of the device's file system) that has another
// name on the host: what the run writes there reaches that name too, which may lie anywhere.
Expected<void> CheckOwnNames(const fs::path& dir) {
  const auto single = [](const fs::path& file) -> Expected<void> {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink <= 1) {
      return {};
    }
    return Unexpected(file.string() + ": has " + std::to_string(info.st_nlink) +
                      " names on the host (hard links), and what a run writes in it would reach "
                      "them all; make it a file of its own");
  };
  for (const char* chip : {"nor1.bin", "nor2.bin"}) {
    if (auto own = single(dir / chip); !own) return own;
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir / "files", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (auto own = single(it->path()); !own) return own;
  }
  // A part the walk could not reach is one whose other names are unknown (a files/ missing or
  // not a folder is named by the checks after this one).
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return Unexpected("cannot read " + (dir / "files").string() + ": " + ec.message() +
                      "; a run checks every file there before it writes any");
  }
  return {};
}

}  // namespace

Expected<DeviceFolderParts> ReadDeviceFolder(const fs::path& dir, FolderAccess access) {
  const auto fail = [](const std::string& what) { return Unexpected(what); };
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return fail(dir.string() + ": no device folder here (make one with init)");
  }

  const fs::path registryFile = dir / "registry.reg";
  const fs::path filesFolder = dir / "files";
  const fs::path stateFile = dir / "state";
  if (access == FolderAccess::ReadWrite) {
    for (const fs::path& part :
         {registryFile, filesFolder, stateFile, dir / "nor1.bin", dir / "nor2.bin"}) {
      if (auto inside = CheckInside(dir, part); !inside) return fail(inside.error());
    }
    if (auto own = CheckOwnNames(dir); !own) return fail(own.error());
  }
  const Expected<std::string> registryText = ReadTextPart(registryFile);
  if (!registryText) return fail(registryText.error());
  auto registry = SimRegistry::Load(*registryText);
  if (!registry) return fail(registryFile.string() + " " + registry.error());

  if (!fs::is_directory(filesFolder, ec)) {
    return fail(filesFolder.string() + (fs::exists(filesFolder, ec)
                                            ? ": not a folder; the device's file system must be one"
                                            : ": the device's file system folder is missing"));
  }

  const Expected<std::string> stateText = ReadTextPart(stateFile);
  if (!stateText) return fail(stateText.error());
  auto state = DeviceState::Parse(*stateText);
  if (!state) return fail(stateFile.string() + " " + state.error());

  DeviceFolderParts parts{std::move(*registry), std::move(*state), {}, {}, {}};
  parts.registryAsRead = parts.registry.Save();
  parts.stateAsRead = parts.state.Serialize();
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
    auto chip = MappedChip::Map(chipFile, chipBytes, access == FolderAccess::ReadOnly);
    if (!chip) return fail(chip.error());
    parts.chips[n - 1] = std::move(*chip);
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
    if (auto room = CheckRoomForSave(dir, registryText->size() + stateText->size()); !room) {
      return fail(room.error());
    }
  }
  return parts;
}

Expected<void> CommitDeviceFolder(const fs::path& dir, DeviceFolderParts& parts,
                                  const SimFileSystem& files,
                                  const std::function<void()>& andThen) {
  // Both chips' writes under way before waiting for either.
  for (auto& chip : parts.chips) chip->StartWriteBack(0, chip->bytes().size());
  for (auto& chip : parts.chips) {
    if (!chip->Sync()) return Unexpected("cannot write the chips back to " + dir.string());
  }
  if (auto synced = files.SyncChanges(); !synced) {
    return Unexpected(synced.error() + " (in " + (dir / "files").string() + ")");
  }
  if (const std::string text = parts.registry.Save(); text != parts.registryAsRead) {
    if (auto written = ReplaceHostFile(dir / "registry.reg", text); !written) return written;
    parts.registryAsRead = text;
  }
  if (const std::string text = parts.state.Serialize(); text != parts.stateAsRead) {
    if (auto written = ReplaceHostFile(dir / "state", text); !written) return written;
    parts.stateAsRead = text;
  }
  if (andThen) andThen();
  return {};
}

Expected<void> RecordImageChanging(const fs::path& dir, DeviceFolderParts& parts,
                                   std::uint32_t chip, std::uint32_t block) {
  Expected<DeviceState> onDisk = DeviceState::Parse(parts.stateAsRead);
  if (!onDisk) return Unexpected((dir / "state").string() + " " + onDisk.error());
  if (onDisk->damagedImage && onDisk->damagedImage->running) return {};
  onDisk->damagedImage = ImageDamage{chip, block, true};
  const std::string text = onDisk->Serialize();
  if (auto written = ReplaceHostFile(dir / "state", text); !written) return written;
  parts.stateAsRead = text;
  return {};
}

namespace {

// "NAME.XXXXXXXX.new" for a part the save replaces: what its writer names a new file.
bool IsLeftoverName(std::string_view name) {
  constexpr std::string_view SUFFIX = ".new";
  constexpr std::size_t TAG = 1 + 8;  // ".0123abcd"
  for (std::string_view part : {"registry.reg", "state", "history"}) {
    if (name.size() != part.size() + TAG + SUFFIX.size() || !name.starts_with(part) ||
        !name.ends_with(SUFFIX) || name[part.size()] != '.') {
      continue;
    }
    const std::string_view tag = name.substr(part.size() + 1, 8);
    if (std::ranges::all_of(tag,
                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> LeftoverNewFiles(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsLeftoverName(name) && it->is_regular_file(ec) && !it->is_symlink(ec)) {
      names.push_back(std::move(name));
    }
  }
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> RemoveLeftoverNewFiles(const fs::path& dir) {
  std::vector<std::string> kept;
  for (const std::string& name : LeftoverNewFiles(dir)) {
    if (::unlink((dir / name).c_str()) != 0 && errno != ENOENT) kept.push_back(name);
  }
  return kept;
}

std::optional<std::uint32_t> ClaimMarkerOnDisk(const fs::path& dir) {
  const Expected<std::string> text = ReadHostFile(dir / "state", MAX_TEXT_PART_BYTES);
  if (!text) return std::nullopt;
  const auto onDisk = DeviceState::Parse(*text);
  if (!onDisk) return std::nullopt;
  return onDisk->claimMarker;
}

}  // namespace fw::sim
