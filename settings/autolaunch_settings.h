// Automatic launch settings: the STARTUP key's values as name=data lines on the NAND flash.
#pragma once

#include "platform/platform.h"

namespace fw {

void SaveAutolaunchSettings(Platform& platform);

}  // namespace fw
