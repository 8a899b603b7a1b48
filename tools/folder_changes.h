// What a run changed in the device's registry and files, for the line of a run that ended with 0
// before any erase: "declined" only where nothing changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fw::tools {

// The device's files as they stand: each entry by its path below the files folder, with its kind,
// size and the CRC-32 of a regular file's bytes (links are not followed).
using FilesSnapshot = std::map<std::string, std::string>;
FilesSnapshot SnapshotFiles(const std::filesystem::path& filesFolder);

// The device paths ("\NANDFlash\lan1") that differ between two snapshots: made, removed or
// changed, in order.
std::vector<std::string> ChangedFiles(const FilesSnapshot& before, const FilesSnapshot& after);

// "the registry, the flash chips and 3 files (\a, \b, \c)": what changed, in words; empty when
// nothing did.
std::string ChangesText(bool registry, bool chips, const std::vector<std::string>& files);

}  // namespace fw::tools
