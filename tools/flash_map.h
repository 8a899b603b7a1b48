// The NOR chips as a person wants to see them: one character per block, and the image check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fw::tools {

inline constexpr char BLOCK_RESERVED = '#';
inline constexpr char BLOCK_IMAGE = '=';
inline constexpr char BLOCK_ERASED = '.';
inline constexpr char BLOCK_OTHER = 'o';

// The two chips as the updater programs them: the image from FLASH1_RESERVED_BYTES of flash 1
// to its end, on from byte 0 of flash 2, and 0xFF after the image's last byte to the end of
// that sector.
struct FlashView {
  std::span<const std::uint8_t> chip1;
  std::span<const std::uint8_t> chip2;
  std::uint32_t sectorSize = 0;
  std::uint32_t blockSize = 0;
  std::span<const std::uint8_t> image;
};

struct ImageCheck {
  bool verified = false;
  // The first difference, when not verified.
  std::uint32_t chip = 0;         // 1 or 2; 0 when the chips end before the image does
  std::uint64_t offset = 0;       // within that chip
  std::uint64_t imageOffset = 0;  // byte of the image (at or beyond its size: the 0xFF filler)
  std::uint8_t chipByte = 0;
  std::uint8_t expectedByte = 0;
  // Where the image's last byte lies, when verified.
  std::uint32_t lastChip = 0;
  std::uint64_t lastOffset = 0;
};

// How much of the image the chips hold, block by block.
struct ImageSurvey {
  std::uint32_t blocks = 0;        // the blocks the image spans on the two chips
  std::uint32_t intactBlocks = 0;  // of those, the ones that hold their share of it
  std::uint32_t erasedBlocks = 0;  // of those, the ones that are erased
  bool covered = false;            // the chips reach past the image's last byte
  // CRC-32 of the chips' bytes over the image's length, when asked for.
  std::optional<std::uint32_t> crc32;
};

// Everything the runner and show say about the chips, from one pass over them.
struct ChipsReading {
  // One character per block of flash 1 and flash 2: reserved (blocks the driver refuses), image
  // (the block's share of the image is there, byte for byte), erased (every byte 0xFF), other.
  std::array<std::string, 2> maps;
  ImageCheck check;  // the chips against the image and its filler
  ImageSurvey survey;
};

// Reads the chips once beside the image; the CRC-32, a further pass, only when withCrc32.
ChipsReading ReadChips(const FlashView& view, bool withCrc32);

// The check alone (ReadChips(view, false).check).
ImageCheck CheckImage(const FlashView& view);

// The image bytes flash 1 can hold, from FLASH1_RESERVED_BYTES to its end; the rest go to flash 2.
std::uint64_t ImageRoomOnFlash1(const FlashView& view);

// Whether the chips hold, where the updater lays an image, bytes bytes of CRC-32 crc32 and the
// filler after them (view's image is not looked at): an image known by its record alone.
bool HoldsImageOf(const FlashView& view, std::uint64_t bytes, std::uint32_t crc32);

}  // namespace fw::tools
