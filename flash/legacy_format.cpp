// The legacy-release steps: dismounting the NAND stores, claiming the flash, the NAND low-level
// format and the restart through the flash driver.
#include "flash/legacy_format.h"

#include "flash/flash_control.h"
#include "platform/format.h"

namespace fw {
namespace {

const WideChar* const LEGACY_STORES[] = {FW_TEXT("DSK1:"), FW_TEXT("NANDFS")};
const size_t LEGACY_STORE_COUNT = sizeof LEGACY_STORES / sizeof LEGACY_STORES[0];

}  // namespace

void DismountLegacyStores(Platform& platform) {
  for (size_t i = 0; i < LEGACY_STORE_COUNT; ++i) {
    const Handle store = platform.OpenStorageStore(LEGACY_STORES[i]);
    if (store == INVALID_HANDLE) continue;
    // A failed dismount goes unnoticed: the format erases the NAND flash regardless.
    static_cast<void>(platform.DismountStorageStore(store));
    platform.CloseObject(store);
  }
}

void PrepareLegacyUpdate(Platform& platform, Handle flash1) {
  platform.ConsolePrint(FW_TEXT("If firmware upgade completed, system will reboot directly.\n"));
  uint32_t returned = 0;
  // Returns once the marker word is ours; its result carries no meaning.
  static_cast<void>(
      platform.ControlDevice(flash1, FLASH_IOCTL_CLAIM_FLASH, NULL, 0, NULL, 0, &returned));
}

void FormatLegacyNandAndReboot(Platform& platform, Handle flash1) {
  platform.ConsolePrint(FW_TEXT("\nLow level format NANDFLASH:\r"));
  uint32_t progress = 0;
  for (uint32_t block = 0; block < NAND_BLOCK_COUNT; ++block) {
    uint32_t returned = 0;
    if (platform.ControlDevice(flash1, FLASH_IOCTL_ERASE_NAND_BLOCK, &block, sizeof block, NULL, 0,
                               &returned) == 0) {
      Print(platform, FW_TEXT("\r\nErase fail at NANDFLASH - block %d\r\n"), block);
    }
    // (block + 1) x 100 / 2048, remainder discarded.
    progress += 100;
    Print(platform, FW_TEXT("\t\t\t\t%3d%%\r"), progress >> 11);
  }
  platform.ConsolePrint(FW_TEXT("\rLow level format NANDFLASH complete...               \r\n"));
  platform.ConsolePrint(FW_TEXT("Reboot...\r\n"));
  uint32_t returned = 0;
  // The device resets shortly after; whatever the request answers, the run ends.
  static_cast<void>(
      platform.ControlDevice(flash1, FLASH_IOCTL_RESTART_DEVICE, NULL, 0, NULL, 0, &returned));
}

}  // namespace fw
