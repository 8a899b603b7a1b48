// The legacy-release steps: store dismount, flash claim, NAND low-level format and restart.
#pragma once

#include "platform/platform.h"

namespace fw {

// Dismounts "DSK1:" and then "NANDFS"; a store that cannot be opened is skipped.
void DismountLegacyStores(Platform& platform);
// Announces the direct reboot and claims the driver's marker word.
void PrepareLegacyUpdate(Platform& platform, Handle flash1);
// Erases every NAND block with progress, then asks the driver to restart the device.
void FormatLegacyNandAndReboot(Platform& platform, Handle flash1);

}  // namespace fw
