// The legacy-release steps: dismounting the NAND stores, claiming the flash, the NAND low-level
// format and the restart through the flash driver.
#include "flash/legacy_format.h"

#include <string_view>

#include "flash/flash_control.h"
#include "platform/format.h"

namespace fw {
namespace {

constexpr std::u16string_view LEGACY_STORES[] = {u"DSK1:", u"NANDFS"};

}  // namespace

void DismountLegacyStores(Platform& platform) {
  for (const std::u16string_view name : LEGACY_STORES) {
    const Handle store = platform.OpenStorageStore(name);
    if (store == INVALID_HANDLE) continue;
    // A failed dismount goes unnoticed: the format erases the NAND flash regardless.
    static_cast<void>(platform.DismountStorageStore(store));
    platform.CloseObject(store);
  }
}

void PrepareLegacyUpdate(Platform& platform, Handle flash1) {
  platform.ConsolePrint(
      std::u16string_view(u"If firmware upgade completed, system will reboot directly.\n"));
  std::uint32_t returned = 0;
  // Returns once the marker word is ours; its result carries no meaning.
  static_cast<void>(
      platform.ControlDevice(flash1, FLASH_IOCTL_CLAIM_FLASH, nullptr, 0, nullptr, 0, &returned));
}

void FormatLegacyNandAndReboot(Platform& platform, Handle flash1) {
  platform.ConsolePrint(std::u16string_view(u"\nLow level format NANDFLASH:\r"));
  std::uint32_t progress = 0;
  for (std::uint32_t block = 0; block < NAND_BLOCK_COUNT; ++block) {
    std::uint32_t returned = 0;
    if (platform.ControlDevice(flash1, FLASH_IOCTL_ERASE_NAND_BLOCK, &block, sizeof block, nullptr,
                               0, &returned) == 0) {
      Print(platform, u"\r\nErase fail at NANDFLASH - block %d\r\n", block);
    }
    // (block + 1) x 100 / 2048, remainder discarded.
    progress += 100;
    Print(platform, u"\t\t\t\t%3d%%\r", progress >> 11);
  }
  platform.ConsolePrint(
      std::u16string_view(u"\rLow level format NANDFLASH complete...               \r\n"));
  platform.ConsolePrint(std::u16string_view(u"Reboot...\r\n"));
  std::uint32_t returned = 0;
  // The device resets shortly after; whatever the request answers, the run ends.
  static_cast<void>(platform.ControlDevice(flash1, FLASH_IOCTL_RESTART_DEVICE, nullptr, 0, nullptr,
                                           0, &returned));
}

}  // namespace fw
