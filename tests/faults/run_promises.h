// What every whole run on a faulty or power-cut device must keep, on a small image over both chips.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device_folder.h"
#include "platform/sim/faults.h"
#include "platform/sim/nor_flash.h"
#include "platform/text.h"
#include "tests/support/test_device.h"

namespace fw::test::promises {

inline constexpr sim::NorGeometry CHIPS = SMALL_CHIPS;
inline constexpr std::uint32_t SECTOR = CHIPS.sectorSize;
inline constexpr std::uint32_t BLOCK = CHIPS.blockSize;
inline constexpr std::uint64_t CHIP_BYTES = std::uint64_t{CHIPS.blockSize} * CHIPS.blockCount;
inline constexpr std::uint64_t RESERVED_BYTES = 0xC0000;
inline constexpr std::uint64_t FLASH1_IMAGE_BYTES = CHIP_BYTES - RESERVED_BYTES;

// Flash 1 blocks 12 to 15 (sectors 1536 to 2047), then flash 2 blocks 0 to 2 (sectors 0 to 257,
// the last one 488 bytes short of full): every phase of the run in a few thousand requests.
inline constexpr std::uint32_t IMAGE_SIZE = 6 * BLOCK + 1000;
inline constexpr std::uint32_t IMAGE_BLOCKS = (IMAGE_SIZE + BLOCK - 1) / BLOCK;
inline constexpr std::uint32_t IMAGE_SECTORS = (IMAGE_SIZE + SECTOR - 1) / SECTOR;
inline constexpr std::uint32_t NAND_BLOCKS = 2048;

// The flash requests of a run without faults: one erase per image block, a write and a
// read-back per sector, and on a first-release device one erase per NAND block.
inline constexpr std::uint32_t CleanRunFlashRequests(bool legacy) {
  return IMAGE_BLOCKS + 2 * IMAGE_SECTORS + (legacy ? NAND_BLOCKS : 0);
}

// One piece of the image as a chip holds it: a block or a sector, numbered within its chip.
struct ChipPiece {
  std::uint32_t chip;
  std::uint32_t number;
  std::uint64_t chipOffset;   // its first byte in the chip
  std::uint32_t imageOffset;  // the image byte it starts with
  std::uint32_t imageBytes;   // image bytes it holds (less than its size only at the end)
};

inline std::vector<ChipPiece> ImagePieces(std::uint32_t pieceSize) {
  std::vector<ChipPiece> pieces;
  for (std::uint32_t done = 0; done < IMAGE_SIZE; done += pieceSize) {
    const bool onFlash1 = done < FLASH1_IMAGE_BYTES;
    const std::uint64_t chipOffset = onFlash1 ? RESERVED_BYTES + done : done - FLASH1_IMAGE_BYTES;
    pieces.push_back({onFlash1 ? 1u : 2u, static_cast<std::uint32_t>(chipOffset / pieceSize),
                      chipOffset, done, std::min(pieceSize, IMAGE_SIZE - done)});
  }
  return pieces;
}
inline std::vector<ChipPiece> ImageBlocks() { return ImagePieces(BLOCK); }
inline std::vector<ChipPiece> ImageSectors() { return ImagePieces(SECTOR); }

// The two chips' bytes, flash 1 and flash 2.
struct Chips {
  std::vector<std::uint8_t> flash[2];
  std::vector<std::uint8_t>& operator[](std::uint32_t chip) { return flash[chip - 1]; }
  const std::vector<std::uint8_t>& operator[](std::uint32_t chip) const { return flash[chip - 1]; }
};

inline Chips CopyChips(TestDevice& device) {
  Chips chips;
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const std::span<const std::uint8_t> bytes = device.platform().chip(chip);
    chips[chip].assign(bytes.begin(), bytes.end());
  }
  return chips;
}

// What the image area holds before the run.
enum class Start {
  OlderImage,  // a new device: the older image its chips were made with
  Blank,       // erased
  SameImage,   // already updated with this image
};

// Prepares the image blocks as start says; the chips as they then are.
inline Chips PrepareChips(TestDevice& device, Start start, std::span<const std::uint8_t> image) {
  if (start != Start::OlderImage) {
    for (const ChipPiece& block : ImageBlocks()) {
      std::fill_n(device.platform().chip(block.chip).begin() + block.chipOffset, BLOCK, 0xFF);
    }
  }
  if (start == Start::SameImage) {
    for (const ChipPiece& sector : ImageSectors()) {
      std::copy_n(image.begin() + sector.imageOffset, sector.imageBytes,
                  device.platform().chip(sector.chip).begin() + sector.chipOffset);
    }
  }
  return CopyChips(device);
}

// --- The chips ---

// What a new device's reserved area holds, worked out once.
inline const std::vector<std::uint8_t>& InitialReservedArea() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> area(RESERVED_BYTES);
    for (std::uint64_t i = 0; i < RESERVED_BYTES; ++i) area[i] = sim::InitialChipByte(1, i);
    return area;
  }();
  return bytes;
}

// Where two byte ranges of the same length first differ; their length when they do not.
inline std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  if (std::memcmp(a, b, n) == 0) return n;
  return static_cast<std::size_t>(std::mismatch(a, a + n, b).first - a);
}

inline ::testing::AssertionResult ReservedAreaUntouched(TestDevice& device) {
  const std::size_t at = FirstDifference(device.platform().chip(1).data(),
                                         InitialReservedArea().data(), RESERVED_BYTES);
  if (at == RESERVED_BYTES) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "flash 1 byte 0x" << std::hex << at << " of the reserved area was changed";
}

// The blocks beyond the image are none of the run's business.
inline ::testing::AssertionResult OutsideImageUnchanged(TestDevice& device, const Chips& before) {
  const ChipPiece last = ImageBlocks().back();
  const std::size_t from = last.chipOffset + BLOCK;
  const std::size_t at = FirstDifference(device.platform().chip(last.chip).data() + from,
                                         before[last.chip].data() + from, CHIP_BYTES - from);
  if (at == CHIP_BYTES - from) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "flash " << last.chip << " byte 0x" << std::hex
                                       << from + at << " beyond the image's blocks was changed";
}

// The chips hold the image byte for byte, from 0xC0000 of flash 1 and on from 0 of flash 2.
inline bool HoldsImage(TestDevice& device, std::span<const std::uint8_t> image) {
  const std::span<const std::uint8_t> flash1 = device.platform().chip(1);
  const std::span<const std::uint8_t> flash2 = device.platform().chip(2);
  return std::memcmp(image.data(), flash1.data() + RESERVED_BYTES, FLASH1_IMAGE_BYTES) == 0 &&
         std::memcmp(image.data() + FLASH1_IMAGE_BYTES, flash2.data(),
                     image.size() - FLASH1_IMAGE_BYTES) == 0;
}

// The image in place and the rest of its last block erased.
inline ::testing::AssertionResult ImageProgrammed(TestDevice& device,
                                                  std::span<const std::uint8_t> image) {
  if (!HoldsImage(device, image)) {
    return ::testing::AssertionFailure() << "the chips do not hold the image";
  }
  const ChipPiece last = ImageBlocks().back();
  const std::span<const std::uint8_t> chip = device.platform().chip(last.chip);
  const auto tail = chip.subspan(last.chipOffset + last.imageBytes, BLOCK - last.imageBytes);
  if (!std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0xFF; })) {
    return ::testing::AssertionFailure() << "the rest of the image's last block is not erased";
  }
  return ::testing::AssertionSuccess();
}

// --- The settings files ---

inline constexpr std::array<std::u16string_view, 4> SETTINGS_FILES = {
    u"\\NANDFlash\\lan1", u"\\NANDFlash\\lan2", u"\\NANDFlash\\lan3", u"\\NANDFlash\\autolaunch"};

// The files a silent run saves from the registry a new device starts with.
inline constexpr std::array<std::u16string_view, 4> SAVED_SETTINGS = {
    u"Y\n\n\n\n\n\n",
    u"N\n10.0.2.15\n255.255.0.0\n10.0.0.1\n10.0.0.2\n10.0.0.3\n",
    u"N\n172.16.5.20\n255.255.255.0\n172.16.5.1\n172.16.5.2\n172.16.5.4\n",
    u"Launch1=\\windows\\explorer.exe\nLaunch2=\\NANDFlash\\hmi\\panel.exe\n"
    u"Launch3=\\windows\\cmd.exe /c \\NANDFlash\\start.bat\n",
};

struct SettingsSnapshot {
  std::array<bool, 4> exists;
  std::array<std::vector<std::uint8_t>, 4> bytes;
};

inline SettingsSnapshot ReadSettings(const TestDevice& device) {
  SettingsSnapshot snapshot;
  for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
    snapshot.exists[i] = device.FileExists(SETTINGS_FILES[i]);
    snapshot.bytes[i] = device.ReadFile(SETTINGS_FILES[i]);
  }
  return snapshot;
}

inline ::testing::AssertionResult SettingsSaved(const TestDevice& device) {
  for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
    if (!device.FileExists(SETTINGS_FILES[i]) ||
        device.ReadFile(SETTINGS_FILES[i]) != Utf16Le(SAVED_SETTINGS[i])) {
      return ::testing::AssertionFailure() << "settings file " << i << " is not as saved";
    }
  }
  return ::testing::AssertionSuccess();
}

// Each file as it was, or (after a NAND format) gone.
inline ::testing::AssertionResult SettingsLeft(const TestDevice& device,
                                               const SettingsSnapshot& before, bool formatted) {
  const SettingsSnapshot now = ReadSettings(device);
  for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
    const bool kept = now.exists[i] == before.exists[i] && now.bytes[i] == before.bytes[i];
    if (!kept && !(formatted && !now.exists[i])) {
      return ::testing::AssertionFailure() << "settings file " << i << " was changed";
    }
  }
  return ::testing::AssertionSuccess();
}

// --- The drivers, the requests and the console ---

inline ::testing::AssertionResult DriversRemoved(TestDevice& device) {
  for (const sim::LoadedDevice& loaded : device.platform().state().loadedDevices) {
    if (loaded.legacyName == u"NOR1:" || loaded.legacyName == u"NOR2:") {
      return ::testing::AssertionFailure() << "a flash driver is still loaded";
    }
  }
  if (device.FileExists(u"\\norfmd1.dll") || device.FileExists(u"\\norfmd2.dll")) {
    return ::testing::AssertionFailure() << "a driver module file is left";
  }
  if (device.platform().OpenHandleCount() != 0) {
    return ::testing::AssertionFailure()
           << device.platform().OpenHandleCount() << " handles are left open";
  }
  return ::testing::AssertionSuccess();
}

// The flash requests of a run: erases, writes, read-backs and NAND erases.
inline std::uint32_t CountFlashRequests(const TestDevice& device) {
  using namespace sim::nor_request;
  return static_cast<std::uint32_t>(
      CountRequests(device, ERASE_BLOCK) + CountRequests(device, WRITE_SECTOR) +
      CountRequests(device, READ_SECTOR) + CountRequests(device, ERASE_NAND_BLOCK));
}

// Every piece of the transcript between line breaks that reports a fault ("Error", "fail"), with
// the line breaks of its own message: a message that shares its line shows up changed here.
inline std::vector<std::string> FaultLines(std::string_view transcript) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < transcript.size()) {
    std::size_t end = transcript.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = transcript.size();
    const std::string_view piece = transcript.substr(start, end - start);
    if (piece.find("Error") != std::string_view::npos ||
        piece.find("fail") != std::string_view::npos) {
      // The erase messages open and close with "\r\n"; the others end in "\n".
      const bool erase = piece.rfind("Erase fail", 0) == 0;
      const std::size_t from = erase && start >= 2 ? start - 2 : start;
      const std::size_t to = std::min(transcript.size(), end + (erase ? 2 : 1));
      lines.emplace_back(transcript.substr(from, to - from));
    }
    start = end + 1;
  }
  return lines;
}

inline bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

inline constexpr std::string_view VERIFICATION_FAILED = "Firmware verification failed!!!\n";
// The last line of a legacy run that fails after the flash was claimed.
inline constexpr std::string_view STILL_CLAIMED =
    "The flash stays claimed until the device restarts: the update cannot run again before a "
    "restart.\n";
inline constexpr std::string_view NORMAL_END = "Reboot now? (Y/N)N\n";
inline constexpr std::string_view LEGACY_END = "Reboot...\r\n";

inline std::vector<sim::Fault> ParseFaults(const std::vector<std::string>& texts) {
  std::vector<sim::Fault> faults;
  for (const std::string& text : texts) {
    std::string error;
    const std::optional<sim::Fault> fault = sim::ParseFault(text, &error);
    EXPECT_TRUE(fault.has_value()) << error;
    if (fault) faults.push_back(*fault);
  }
  return faults;
}

inline TestDeviceOptions DeviceOptions(bool legacy, std::vector<sim::Fault> faults = {}) {
  TestDeviceOptions options;
  options.legacy = legacy;
  options.geometry = CHIPS;
  options.faults = std::move(faults);
  return options;
}

}  // namespace fw::test::promises
