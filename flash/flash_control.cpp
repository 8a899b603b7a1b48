// The geometry requests.
#include "flash/flash_control.h"

namespace fw {

bool QueryFlashGeometry(Platform& platform, Handle flash1, FlashGeometry* geometry) {
  FlashGeometry read = FlashGeometry();
  uint32_t returned = 0;
  const bool sectorOk = platform.ControlDevice(flash1, FLASH_IOCTL_GET_SECTOR_SIZE, NULL, 0,
                                               &read.sectorSize, 4, &returned) != 0;
  const bool blockOk = platform.ControlDevice(flash1, FLASH_IOCTL_GET_BLOCK_SIZE, NULL, 0,
                                              &read.blockSize, 4, &returned) != 0;
  const bool countOk = platform.ControlDevice(flash1, FLASH_IOCTL_GET_BLOCK_COUNT, NULL, 0,
                                              &read.blockCount, 4, &returned) != 0;
  if (!sectorOk || !blockOk || !countOk || read.sectorSize == 0 || read.blockSize == 0 ||
      read.blockCount == 0) {
    return false;
  }
  *geometry = read;
  return true;
}

}  // namespace fw
