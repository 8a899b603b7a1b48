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

#include "platform/host/text.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/faults.h"
#include "platform/sim/nor_flash.h"
#include "tests/support/test_device.h"
#include "tests/support/whole_run.h"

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

std::vector<ChipPiece> ImagePieces(std::uint32_t pieceSize);
inline std::vector<ChipPiece> ImageBlocks() { return ImagePieces(BLOCK); }
inline std::vector<ChipPiece> ImageSectors() { return ImagePieces(SECTOR); }

// What the image area holds before the run.
enum class Start {
  OlderImage,  // a new device: the older image its chips were made with
  Blank,       // erased
  SameImage,   // already updated with this image
};

// Prepares the image blocks as start says; the chips as they then are.
Chips PrepareChips(TestDevice& device, Start start, std::span<const std::uint8_t> image);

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
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

::testing::AssertionResult ReservedAreaUntouched(TestDevice& device);

// The blocks beyond the image are none of the run's business.
::testing::AssertionResult OutsideImageUnchanged(TestDevice& device, const Chips& before);

// The chips hold the image byte for byte, from 0xC0000 of flash 1 and on from 0 of flash 2.
bool HoldsImage(TestDevice& device, std::span<const std::uint8_t> image);

// The image in place and the rest of its last block erased.
::testing::AssertionResult ImageProgrammed(TestDevice& device, std::span<const std::uint8_t> image);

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

SettingsSnapshot ReadSettings(const TestDevice& device);

::testing::AssertionResult SettingsSaved(const TestDevice& device);

// Each file as it was, or (after a NAND format) gone.
::testing::AssertionResult SettingsLeft(const TestDevice& device, const SettingsSnapshot& before,
                                        bool formatted);

// --- The drivers, the requests and the console ---

::testing::AssertionResult DriversRemoved(TestDevice& device);

// The flash requests of a run: erases, writes, read-backs and NAND erases.
std::uint32_t CountFlashRequests(const TestDevice& device);

// Every piece of the transcript between line breaks that reports a fault ("Error", "fail"), with
// the line breaks of its own message: a message that shares its line shows up changed here.
std::vector<std::string> FaultLines(std::string_view transcript);

bool EndsWith(std::string_view text, std::string_view end);

inline constexpr std::string_view NORMAL_END = "Reboot now? (Y/N)N\n";
inline constexpr std::string_view LEGACY_END = "Reboot...\r\n";

TestDeviceOptions DeviceOptions(bool legacy, std::vector<sim::Fault> faults = {});

}  // namespace fw::test::promises
