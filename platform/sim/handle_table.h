// The simulated device's open handles: files, devices, stores, processes and device searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/device_state.h"

namespace fw::sim {

enum class ObjectKind { File, Device, Store, Process, Search };

// What one handle stands for.
struct SimObject {
  ObjectKind kind = ObjectKind::File;
  // File: its host descriptor (closed with the handle) and normalised device path.
  int fd = -1;
  std::u16string path;
  bool canWrite = false;
  std::uint32_t share = 0;
  // Device, and the chip its flash driver serves (0 for a plain stream driver), found once at
  // open: every sector request comes through here.
  std::uint32_t device = 0;
  std::uint32_t chip = 0;
  // Store
  std::u16string store;
  // Process: exit-code queries still to answer EXIT_CODE_STILL_ACTIVE
  std::uint32_t runningPolls = 0;
  // Search: a snapshot of the devices found, and the next to give
  std::vector<LoadedDevice> found;
  std::size_t next = 0;
};

class HandleTable {
 public:
  HandleTable() = default;
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // How many handles a process holds at most, as the device's own table, and how many of them
  // may be files: each holds a host descriptor, and the runner's save must still find
  // descriptors of its own however many files a program leaves open.
  static constexpr std::size_t MAX_HANDLES = 4096;
  static constexpr std::size_t MAX_OPEN_FILES = 256;

  // Whether a new handle of kind would not fit: the call that would make it fails first.
  bool Full(ObjectKind kind) const;
  // A new handle, never one given out before in this run (the caller asked Full first).
  Handle Add(SimObject object);
  // The object of a handle of that kind (any kind without one); null for none.
  SimObject* Find(Handle handle, ObjectKind kind);
  SimObject* Find(Handle handle);
  // Closes a handle, and a file's host descriptor with it. False for an unknown handle.
  bool Release(Handle handle);

  bool Any(ObjectKind kind) const;
  // Whether a file handle is open on path.
  bool FileOpen(std::u16string_view path) const;
  // Whether a file handle open on path refuses another open with share (or is refused by it).
  bool SharingRefuses(std::u16string_view path, std::uint32_t share) const;
  std::size_t size() const { return objects_.size(); }

 private:
  static constexpr Handle FIRST_HANDLE = 16;
  std::map<Handle, SimObject> objects_;
  Handle next_ = FIRST_HANDLE;
  std::size_t files_ = 0;
};

}  // namespace fw::sim
