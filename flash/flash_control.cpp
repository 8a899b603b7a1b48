// The geometry requests.
#include "flash/flash_control.h"

namespace fw {

std::optional<FlashGeometry> QueryFlashGeometry(Platform& platform, Handle flash1) {
  FlashGeometry geometry;
  std::uint32_t returned = 0;
  const bool sectorOk = platform.ControlDevice(flash1, FLASH_IOCTL_GET_SECTOR_SIZE, nullptr, 0,
                                               &geometry.sectorSize, 4, &returned) != 0;
  const bool blockOk = platform.ControlDevice(flash1, FLASH_IOCTL_GET_BLOCK_SIZE, nullptr, 0,
                                              &geometry.blockSize, 4, &returned) != 0;
  const bool countOk = platform.ControlDevice(flash1, FLASH_IOCTL_GET_BLOCK_COUNT, nullptr, 0,
                                              &geometry.blockCount, 4, &returned) != 0;
  if (!sectorOk || !blockOk || !countOk || geometry.sectorSize == 0 || geometry.blockSize == 0 ||
      geometry.blockCount == 0) {
    return std::nullopt;
  }
  return geometry;
}

}  // namespace fw
