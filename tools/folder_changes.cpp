// What a run changed in the device's registry and files.
#include "tools/folder_changes.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/crc32.h"
#include "platform/host/host_file.h"
#include "tools/messages.h"

namespace fw::tools {
namespace {

namespace fs = std::filesystem;

// The largest file read for its checksum: the device's largest store.
constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{256} << 20;
// How many changed files the line names.
constexpr std::size_t NAMED_FILES = 5;

std::string DevicePath(const std::string& relative) {
  std::string path = "\\" + relative;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

FilesSnapshot SnapshotFiles(const fs::path& filesFolder) {
  FilesSnapshot snapshot;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(filesFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code entryError;
    const fs::file_status status = it->symlink_status(entryError);
    const std::string relative = fs::relative(it->path(), filesFolder, entryError).generic_string();
    if (fs::is_symlink(status)) {
      snapshot[relative] = "link " + fs::read_symlink(it->path(), entryError).string();
    } else if (fs::is_directory(status)) {
      snapshot[relative] = "folder";
    } else if (fs::is_regular_file(status)) {
      HostRead how;
      how.maxBytes = MAX_FILE_BYTES;
      // Digested as it is read: a file of the device may be hundreds of megabytes.
      std::uint32_t crc = 0;
      const Expected<std::uint64_t> size =
          ReadHostPieces(it->path(), how, [&crc](std::span<const std::uint8_t> piece) {
            crc = Crc32(piece.data(), piece.size(), crc);
          });
      snapshot[relative] = "file " + std::to_string(size ? *size : 0) + " " +
                           (size ? Hex32(crc) : std::string("unreadable"));
    } else {
      snapshot[relative] = "other";
    }
  }
  return snapshot;
}

std::vector<std::string> ChangedFiles(const FilesSnapshot& before, const FilesSnapshot& after) {
  std::vector<std::string> changed;
  for (const auto& [path, what] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != what) changed.push_back(DevicePath(path));
  }
  for (const auto& [path, what] : after) {
    if (before.count(path) == 0) changed.push_back(DevicePath(path));
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

std::string ChangesText(bool registry, bool chips, const std::vector<std::string>& files) {
  std::vector<std::string> parts;
  if (registry) parts.emplace_back("the registry");
  if (chips) parts.emplace_back("the flash chips");
  if (!files.empty()) {
    std::string named;
    for (std::size_t i = 0; i < files.size() && i < NAMED_FILES; ++i) {
      named += (i == 0 ? "" : ", ") + files[i];
    }
    if (files.size() > NAMED_FILES) named += ", ...";
    parts.push_back(std::to_string(files.size()) + (files.size() == 1 ? " file (" : " files (") +
                    named + ")");
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

}  // namespace fw::tools
