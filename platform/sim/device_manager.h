// The simulated device manager: stream drivers loaded and unloaded, opened by name, searched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/sim/device_state.h"
#include "platform/sim/file_system.h"
#include "platform/sim/handle_table.h"
#include "platform/sim/registry.h"

namespace fw::sim {

class DeviceManager {
 public:
  // The loaded devices live in state, so that they outlive the run as on the device.
  DeviceManager(const SimRegistry& registry, DeviceState& state, const SimFileSystem& files,
                HandleTable& handles)
      : registry_(registry), state_(state), files_(files), handles_(handles) {}

  // LoadDeviceDriver: the new device's handle and *legacyName ("NOR1:"), or 0.
  std::uint32_t Load(std::u16string_view keyPath, std::u16string* legacyName);
  // UnloadDeviceDriver: false for a device that is not loaded.
  bool Unload(std::uint32_t device);

  // "NOR1:" is a device name; a file name never holds a colon.
  static bool IsDeviceName(std::u16string_view name);
  // OpenFileOrDevice on a device name: a device handle, or INVALID_HANDLE.
  Handle Open(std::u16string_view name, std::uint32_t creation);
  // The loaded device a device handle was opened on; null once it is unloaded.
  const LoadedDevice* ByHandle(std::uint32_t device) const;
  // Whether path is a module that a loaded device uses: the file its key's "Dll" names, where
  // the loader finds it, and for the flash driver the shared-lock library it imports. The
  // loader holds such a file open: it cannot be written, removed or moved.
  bool ModuleInUse(std::u16string_view path) const;
  // Whether a NOR flash driver instance is loaded: the only way to the chips.
  bool FlashDriverLoaded() const;

  // BeginDeviceSearch: a search handle with the first device in *record, or 0. Only one search
  // at a time: *searchOpen tells when one was still open.
  Handle BeginSearch(std::uint32_t kind, std::u16string_view pattern, DeviceInfoRecord* record,
                     bool* searchOpen);
  // NextDeviceInSearch: false at the end or for a bad search or record.
  bool NextInSearch(Handle search, DeviceInfoRecord* record);
  // EndDeviceSearch: false for a handle that is no search.
  bool EndSearch(Handle search);

 private:
  const LoadedDevice* ByName(std::u16string_view name) const;
  // Where the loader finds a module; nullopt when it would not load.
  std::optional<std::u16string> ModuleFile(std::u16string_view dll) const;
  // Whether path is the file the loader would load for dll.
  bool IsModule(std::u16string_view dll, std::u16string_view path) const;

  const SimRegistry& registry_;
  DeviceState& state_;
  const SimFileSystem& files_;
  HandleTable& handles_;
};

}  // namespace fw::sim
