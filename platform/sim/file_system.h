// The simulated file system: device paths over a host folder they never leave, names without case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"

namespace fw::sim {

class SimFileSystem {
 public:
  // root is the host folder that holds the device's "\" (DIR/files); it must exist.
  explicit SimFileSystem(const std::filesystem::path& root);

  // The names of a device path: "\a\\b" and "a\b" both give {"a", "b"} (empty names collapse,
  // a path is always taken from the root). nullopt for a path the device refuses: "." or "..",
  // a NUL, ':', '/', a wildcard or a control character in a name, an unpaired surrogate, or a
  // path of 260 characters or more.
  static std::optional<std::vector<std::u16string>> SplitPath(std::u16string_view devicePath);
  // "\" followed by the names joined with backslashes.
  static std::u16string JoinPath(const std::vector<std::u16string>& names);

  struct Entry {
    std::filesystem::path host;  // canonical host path (what exists of it resolved)
    bool exists = false;
    bool folder = false;
    std::uint64_t size = 0;     // of a file
    bool parentFolder = false;  // the folder that holds it exists
    bool throughLink = false;   // a symbolic link (inside the root) was followed on the way
    // A file its owner may not write on the host: the device's read-only attribute, which
    // stops replacing, writing and deleting it (for root too).
    bool readOnly = false;
  };
  // Where a device path lives: each existing name matched without regard to case (an exact
  // match first), the missing rest as given. nullopt when the path is refused, lies in an
  // unavailable folder, or would leave the root (through a symbolic link, say).
  std::optional<Entry> Look(std::u16string_view devicePath) const;

  // Opens a file as a POSIX descriptor: create replaces an existing file by a new one (removed
  // and made again, so another host name of the old one keeps its bytes) or makes one (its
  // folder must exist); otherwise the file must exist. -1 for a folder, a missing file or
  // folder, a path that Look refuses, or a read-only file opened to create or write it.
  int OpenFile(std::u16string_view devicePath, bool create, bool read, bool write) const;
  // Deletes a file (not a folder). False when there is none, it is read-only, or the path is
  // refused.
  bool RemoveFile(std::u16string_view devicePath) const;
  // Moves a file (not a folder) to a path where nothing is, in a folder that exists; in one
  // step, so that the file is found at one of the two paths whatever happens. False when either
  // path is refused.
  bool MoveFile(std::u16string_view fromPath, std::u16string_view toPath) const;
  // A whole file's bytes; nullopt when it is missing, a folder, or refused.
  std::optional<std::vector<std::uint8_t>> ReadFile(std::u16string_view devicePath) const;
  // Creates or replaces a file with bytes; its folder must exist.
  bool WriteFile(std::u16string_view devicePath, const std::vector<std::uint8_t>& bytes) const;
  // Makes a folder whose parent exists; true when it exists afterwards.
  bool MakeFolder(std::u16string_view devicePath) const;
  // Removes everything below a folder and keeps the folder (making it when missing), whether
  // or not the folder is available. Refused for a folder reached through a link, which could
  // name another part of the device.
  bool EmptyFolder(std::u16string_view devicePath) const;

  // A folder whose whole tree is unavailable (the store behind it dismounted), or available
  // again. Paths are compared without regard to case.
  void SetAvailable(std::u16string_view folder, bool available);
  bool Available(std::u16string_view devicePath) const;
  // True when two device paths name the same path (without regard to case).
  static bool SamePath(std::u16string_view a, std::u16string_view b);
  // True when path is folder or lies below it.
  static bool IsWithin(std::u16string_view path, std::u16string_view folder);

  const std::filesystem::path& root() const { return root_; }

  // Puts on the disk what this file system changed on the host: the bytes of every file it
  // wrote, then the entries of every folder it changed (a file made, removed or moved there).
  // The line "cannot write the file <device path>: <why>" (or "the folder") for the first that
  // could not be synced.
  Expected<void> SyncChanges() const;

 private:
  std::optional<Entry> LookNames(const std::vector<std::u16string>& names) const;
  bool Contains(const std::filesystem::path& canonical) const;

  // A host path changed: its bytes (file), or its folder's entries (folder).
  void NoteChange(const std::filesystem::path& host, bool file) const;

  std::filesystem::path root_;  // canonical
  // What the operations above changed, for SyncChanges: bookkeeping, not the device's content.
  mutable std::set<std::filesystem::path> changedFiles_;
  mutable std::set<std::filesystem::path> changedFolders_;
  std::vector<std::vector<std::u16string>> unavailable_;
};

}  // namespace fw::sim
