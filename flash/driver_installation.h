// Installing and removing the updater's own NOR flash driver.
#pragma once

#include "device/payload_store.h"
#include "platform/platform.h"

namespace fw {

// Unloads any "NOR1:" and "NOR2:" (left by an interrupted run, they hold the files), then writes
// "\norfmd1.dll" and "\norfmd2.dll", and "\fsdcs.dll" on a legacy device. False (after its
// message) when an entry cannot be found (nothing unloaded when the driver's is missing) or a file
// did not receive its whole entry.
FW_NODISCARD bool WriteDriverFiles(Platform& platform, const PayloadStore& store,
                                   bool legacyFirmware);
// Registers and loads "NOR1:" and "NOR2:". False when a row failed (a load failure prints its
// message; a value that could not be set prints nothing).
FW_NODISCARD bool InstallFlashDrivers(Platform& platform);
// Unloads both devices, deletes and flushes their keys, removes the module files. Silent.
void RemoveFlashDrivers(Platform& platform);
// Unloads the first loaded device of that legacy name, if any.
void UnloadDriverByLegacyName(Platform& platform, TextView legacyName);

}  // namespace fw
