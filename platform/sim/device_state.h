// The simulated device's own state between runs (DIR/state, a key=value text a person can edit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"
#include "platform/sim/installed_image.h"

namespace fw::sim {

// Blocks of the board's NAND flash.
inline constexpr std::uint32_t NAND_BLOCKS = 2048;

struct NorGeometry {
  std::uint32_t sectorSize = 512;
  std::uint32_t blockSize = 0x20000;
  std::uint32_t blockCount = 128;
  std::uint64_t ChipBytes() const { return std::uint64_t{blockSize} * blockCount; }
  bool operator==(const NorGeometry&) const = default;
};

struct LoadedDevice {
  std::u16string legacyName;  // "NOR1:"
  std::uint32_t handle = 0;   // device handle, never 0
  std::u16string keyPath;     // "Drivers\BuiltIn\NORFMD1"
  std::uint32_t index = 0;    // the key's "Index" at load time
  std::u16string prefix;      // "NOR"
  bool operator==(const LoadedDevice&) const = default;
};

// How long the real device takes for one request of each kind, in microseconds. Assumptions
// from typical parallel NOR and NAND flash figures, kept in the state for a person to edit.
struct TimingModel {
  std::uint32_t norBlockEraseMicros = 700000;  // a 128 KiB block: about 0.7 s
  std::uint32_t norSectorWriteMicros = 2560;   // 256 16-bit words at about 10 us each
  std::uint32_t norSectorReadMicros = 30;      // 256 words read and copied, about 0.1 us each
  std::uint32_t nandBlockEraseMicros = 2000;   // about 2 ms
  bool operator==(const TimingModel&) const = default;
};

// The first block of an image that a run left damaged (it erased or wrote the chips, and no whole
// image followed): the boot loader finds it, and the device does not start from the chips.
struct ImageDamage {
  std::uint32_t chip = 0;  // 1 or 2
  std::uint32_t block = 0;
  // The device is still up (the run ended without a restart); it does not start at the next one.
  bool running = false;
  bool operator==(const ImageDamage&) const = default;
};

struct DeviceState {
  NorGeometry geometry;
  TimingModel timing;
  std::uint32_t claimMarker = 0;     // the flash driver's shared marker word; cleared by restarts
  std::uint32_t restarts = 0;        // hardware restarts: the flash driver's, or the runner's
  std::uint32_t rebootRequests = 0;  // runs of \windows\reboot.exe
  std::uint32_t powerLosses = 0;
  std::uint32_t nandFormats = 0;  // times every NAND block was erased
  std::vector<bool> nandErased;   // NAND_BLOCK_COUNT entries: erased since the last format
  std::optional<ImageDamage> damagedImage;       // set: the device does not start (again)
  std::optional<InstalledImage> installedImage;  // the image the last verified run installed
  std::vector<std::u16string> hiddenFiles;       // device paths with the hidden attribute
  std::vector<LoadedDevice> loadedDevices;
  std::vector<LoadedDevice> bootDevices;  // what a restart comes up with
  std::uint32_t nextDeviceHandle = 0x1000;
  // The storage stores the device has; a test may leave them out.
  std::vector<std::u16string> stores{u"DSK1:", u"NANDFS"};

  DeviceState();
  // The state a text holds, or "line N: what is wrong" for a malformed file.
  static Expected<DeviceState> Parse(std::string_view text);
  std::string Serialize() const;
  // As after a hardware restart: the boot devices loaded, the claim marker clear.
  void Restart();
  bool operator==(const DeviceState&) const = default;
};

}  // namespace fw::sim
