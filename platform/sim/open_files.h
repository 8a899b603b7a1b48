// Files opened through the platform: created, shared, written, removed, moved, and hidden across
// runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "platform/sim/device_manager.h"
#include "platform/sim/device_state.h"
#include "platform/sim/file_system.h"
#include "platform/sim/handle_table.h"

namespace fw::sim {

class OpenFiles {
 public:
  // The hidden files live in state, so that the attribute outlives the run. devices tells which
  // modules the loaded devices hold.
  OpenFiles(SimFileSystem& files, DeviceState& state, HandleTable& handles,
            const DeviceManager& devices)
      : files_(files), state_(state), handles_(handles), devices_(devices) {}

  // OpenFileOrDevice on a file name: a file handle, or INVALID_HANDLE. A module that a loaded
  // device uses opens for reading only.
  Handle Open(std::u16string_view name, std::uint32_t access, std::uint32_t share,
              std::uint32_t creation, std::uint32_t attributes);
  // WriteToFile: false for a handle not open for writing, a file whose store is gone, or a host
  // write error; *written is how many bytes reached the file.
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

 private:
  bool IsHidden(std::u16string_view path) const;

  SimFileSystem& files_;
  DeviceState& state_;
  HandleTable& handles_;
  const DeviceManager& devices_;
};

}  // namespace fw::sim
