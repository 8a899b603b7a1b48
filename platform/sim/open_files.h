// Files opened through the platform: created, shared, written, removed, moved, and hidden across
// runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "platform/sim/device_manager.h"
#include "platform/sim/device_state.h"
#include "platform/sim/file_system.h"
#include "platform/sim/handle_table.h"

namespace fw::sim {

// Why OpenFiles::Open refused a file, for the error code the device's call reports.
enum class OpenRefusal {
  None,         // it opened, or the refusal was not of a file name
  BadCreation,  // a creation disposition the device's files do not take
  BadPath,      // a name that is no path on the device
  TooManyOpen,  // the handle table's share for files is full
  Sharing,      // an open handle's sharing mode, or a module a loaded device uses
  StoreFull,    // no unit left on the store for a new file
  NotFound,     // OPEN_EXISTING of a file that is not there
  CannotOpen,   // any other: a missing folder, a folder by that name, the host refusing
};

class OpenFiles {
 public:
  // What the device's two file stores hold, as allocation units of FILE_UNIT_BYTES (a file takes
  // at least one): the NAND flash's file system (\NANDFlash: 2,048 blocks, taken as 128 KiB
  // each) and the object store in RAM that holds everything else.
  static constexpr std::uint64_t FILE_UNIT_BYTES = 4096;
  static constexpr std::uint64_t NAND_STORE_BYTES = std::uint64_t{2048} * (128u << 10);
  static constexpr std::uint64_t OBJECT_STORE_BYTES = std::uint64_t{64} << 20;

  // The hidden files live in state, so that the attribute outlives the run. devices tells which
  // modules the loaded devices hold.
  OpenFiles(SimFileSystem& files, DeviceState& state, HandleTable& handles,
            const DeviceManager& devices)
      : files_(files), state_(state), handles_(handles), devices_(devices) {}

  // OpenFileOrDevice on a file name: a file handle, or INVALID_HANDLE. A module that a loaded
  // device uses opens for reading only.
  // *why (when given) says what refused it.
  Handle Open(std::u16string_view name, std::uint32_t access, std::uint32_t share,
              std::uint32_t creation, std::uint32_t attributes, OpenRefusal* why = nullptr);
  // WriteToFile: false for a handle not open for writing, a file whose store is gone or full,
  // or a host write error; *written is how many bytes reached the file (of a full store's, what
  // fitted).
  bool Write(Handle file, const void* bytes, std::uint32_t count, std::uint32_t* written);
  // FlushFile: false for a handle not open for writing or a file whose store is gone. What was
  // written is in the host file already, which is what the device keeps through a power cut.
  bool Flush(Handle file);
  // RemoveFile: false for a missing or open file, or a module in use.
  bool Remove(std::u16string_view path);
  // RenameFile: false for a missing or open source or a module in use, a destination that
  // exists, a refused path, or a store that is gone. The hidden attribute goes with the file.
  bool Rename(std::u16string_view fromPath, std::u16string_view toPath);
  // Forgets the hidden attribute of path, or of everything within it.
  void DropHidden(std::u16string_view path, bool below);
  // Forgets what the stores hold, to be counted again: for a change made another way (the NAND
  // format).
  void ForgetUsage() { used_[0].reset(), used_[1].reset(); }

 private:
  bool IsHidden(std::u16string_view path) const;
  // 0 for the NAND store, 1 for the object store.
  static int StoreOf(std::u16string_view path);
  static std::uint64_t Capacity(int store) {
    return store == 0 ? NAND_STORE_BYTES : OBJECT_STORE_BYTES;
  }
  // What the store of index holds now, counted from the host's files the first time.
  std::uint64_t& Used(int store);
  // The size a file of path has now, 0 for none.
  std::uint64_t SizeOf(std::u16string_view path) const;

  SimFileSystem& files_;
  DeviceState& state_;
  HandleTable& handles_;
  const DeviceManager& devices_;
  std::optional<std::uint64_t> used_[2];
};

}  // namespace fw::sim
