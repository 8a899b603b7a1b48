// The flash driver's control requests, the geometry and the flash layout.
#pragma once

#include "platform/platform.h"

namespace fw {

const uint32_t FLASH_IOCTL_GET_SECTOR_SIZE = 240;
const uint32_t FLASH_IOCTL_GET_BLOCK_SIZE = 244;
const uint32_t FLASH_IOCTL_GET_BLOCK_COUNT = 248;
const uint32_t FLASH_IOCTL_ERASE_BLOCK = 252;
const uint32_t FLASH_IOCTL_WRITE_SECTOR = 256;
const uint32_t FLASH_IOCTL_READ_SECTOR = 260;
const uint32_t FLASH_IOCTL_CLAIM_FLASH = 8000;
const uint32_t FLASH_IOCTL_ERASE_NAND_BLOCK = 8004;
const uint32_t FLASH_IOCTL_RESTART_DEVICE = 8008;

const uint32_t FLASH1_RESERVED_BYTES = 0xC0000;
const uint32_t IMAGE_AREA_LIMIT = 0x1E20000;
const uint32_t NAND_BLOCK_COUNT = 2048;
// Flash 2 refuses every block that starts beyond this byte.
const uint32_t FLASH2_LAST_USABLE_BYTE = 0xFDFFFF;

struct FlashGeometry {
  uint32_t sectorSize;
  uint32_t blockSize;
  uint32_t blockCount;
};

// Reads the geometry from flash 1 (sector size, block size, block count, in that order) into
// *geometry. False, with *geometry untouched, when a request failed or a value is 0: the
// derived values would be meaningless.
FW_NODISCARD bool QueryFlashGeometry(Platform& platform, Handle flash1, FlashGeometry* geometry);

}  // namespace fw
