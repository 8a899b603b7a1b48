// Network settings: show the three interfaces, save them or write the defaults to the NAND flash.
#pragma once

#include "platform/platform.h"

namespace fw {

// A number without an interface (anything but 1, 2, 3) does nothing.
void ShowLanConfiguration(Platform& platform, int interfaceNumber);
void SaveLanSettings(Platform& platform, int interfaceNumber);
void WriteDefaultLanSettings(Platform& platform, int interfaceNumber);

}  // namespace fw
