// The flash driver's control requests, the geometry and the flash layout.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace fw {

inline constexpr std::uint32_t FLASH_IOCTL_GET_SECTOR_SIZE = 240;
inline constexpr std::uint32_t FLASH_IOCTL_GET_BLOCK_SIZE = 244;
inline constexpr std::uint32_t FLASH_IOCTL_GET_BLOCK_COUNT = 248;
inline constexpr std::uint32_t FLASH_IOCTL_ERASE_BLOCK = 252;
inline constexpr std::uint32_t FLASH_IOCTL_WRITE_SECTOR = 256;
inline constexpr std::uint32_t FLASH_IOCTL_READ_SECTOR = 260;
inline constexpr std::uint32_t FLASH_IOCTL_CLAIM_FLASH = 8000;
inline constexpr std::uint32_t FLASH_IOCTL_ERASE_NAND_BLOCK = 8004;
inline constexpr std::uint32_t FLASH_IOCTL_RESTART_DEVICE = 8008;

inline constexpr std::uint32_t FLASH1_RESERVED_BYTES = 0xC0000;
inline constexpr std::uint32_t IMAGE_AREA_LIMIT = 0x1E20000;
inline constexpr std::uint32_t NAND_BLOCK_COUNT = 2048;
// Flash 2 refuses every block that starts beyond this byte.
inline constexpr std::uint32_t FLASH2_LAST_USABLE_BYTE = 0xFDFFFF;

struct FlashGeometry {
  std::uint32_t sectorSize = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t blockCount = 0;
};

// Reads the geometry from flash 1 (sector size, block size, block count, in that order). nullopt
// when a request failed or a value is 0: the derived values would be meaningless.
std::optional<FlashGeometry> QueryFlashGeometry(Platform& platform, Handle flash1);

}  // namespace fw
