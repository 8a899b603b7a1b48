// The whole run: the fixed road from the command line to the exit status, with its cleanups.
#include "core/update_sequence.h"

#include "core/command_line.h"
#include "core/dialogue.h"
#include "device/device_identification.h"
#include "device/firmware_description.h"
#include "device/payload_verification.h"
#include "flash/driver_installation.h"
#include "flash/image_programming.h"
#include "flash/legacy_format.h"
#include "settings/autolaunch_settings.h"
#include "settings/lan_settings.h"

namespace fw {

namespace {

// Laid out by hand: clang-format would staircase the FW_TEXT pieces of one literal.
// clang-format off
const WideChar WELCOME_TEXT[] =
    FW_TEXT("Welcome to the utility of the firmware upgrade program provided by Quenvik ")
    FW_TEXT("Technology.This program overwrites the firmware image that was stored in the flash. ")
    FW_TEXT("The settings you have ever made to the computer may be wiped out. Please BACKUP ")
    FW_TEXT("files before you continue this process!!. During the upgrade process, please do not ")
    FW_TEXT("plug off the power supply. Otherwise, incomplete process would damage the flash and ")
    FW_TEXT("force the computer into a disable state. After the upgrade is completed, power the ")
    FW_TEXT("computer again.\nThe time spent of this procedure depends on where the upgrade ")
    FW_TEXT("program resides. It takes about 5 minutes if this program resides in the root ")
    FW_TEXT("directory (RAM File System), compact flash, or USB 2.0 devices. If the program is in ")
    FW_TEXT("a USB 1.1 device, the procedure is very slow and may take about an hour to ")
    FW_TEXT("complete.\n\nContinue the process? (y/n)");
// clang-format on
// The one question kept and printed as 8-bit text.
const char NETWORK_QUESTION[] =
    "Do you want to keep the current network settings on the next boot (Y/N)?";
const WideChar AUTOLAUNCH_QUESTION[] =
    FW_TEXT("Do you want to keep the current automatic launch settings.(Y/N)?");
const WideChar REBOOT_QUESTION[] = FW_TEXT("Reboot now? (Y/N)");

const uint32_t REBOOT_ANSWER_PAUSE_MS = 1000;
const int LAN_INTERFACES[] = {1, 2, 3};
const size_t LAN_INTERFACE_COUNT = sizeof LAN_INTERFACES / sizeof LAN_INTERFACES[0];

Handle OpenFlashDevice(Platform& platform, TextView name) {
  return platform.OpenFileOrDevice(name, ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                   CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
}

// The cleanup of every way out once both devices are open: the driver cannot be unloaded while
// we still hold its devices.
void CloseDevicesAndRemoveDrivers(Platform& platform, Handle flash1, Handle flash2) {
  platform.CloseObject(flash1);
  platform.CloseObject(flash2);
  RemoveFlashDrivers(platform);
}

// The claim cannot be released before a restart, and the driver waits in it for ever: a retry
// without one would hang without a word.
// clang-format off
const WideChar STILL_CLAIMED[] =
    FW_TEXT("The flash stays claimed until the device restarts: the update cannot run again ")
    FW_TEXT("before a restart.\n");
// clang-format on

bool IsYes(WideChar answer) { return answer == 'Y' || answer == 'y'; }

void CarryOverSettings(Platform& platform, bool silentMode) {
  for (size_t i = 0; i < LAN_INTERFACE_COUNT; ++i) {
    ShowLanConfiguration(platform, LAN_INTERFACES[i]);
  }
  platform.ConsolePrint(ByteTextView(NETWORK_QUESTION));
  if (ReadYesNo(platform, silentMode, FW_TEXT("Y\n"), true)) {
    for (size_t i = 0; i < LAN_INTERFACE_COUNT; ++i) SaveLanSettings(platform, LAN_INTERFACES[i]);
  } else {
    for (size_t i = 0; i < LAN_INTERFACE_COUNT; ++i) {
      WriteDefaultLanSettings(platform, LAN_INTERFACES[i]);
    }
  }

  platform.ConsolePrint(AUTOLAUNCH_QUESTION);
  if (ReadYesNo(platform, silentMode, FW_TEXT("Y\n"), true)) SaveAutolaunchSettings(platform);
}

void OfferReboot(Platform& platform, bool silentMode) {
  platform.ConsolePrint(REBOOT_QUESTION);
  const bool reboot = ReadYesNo(platform, silentMode, FW_TEXT("N\n"), false);
  platform.Pause(REBOOT_ANSWER_PAUSE_MS);
  if (reboot) LaunchReboot(platform);
}

}  // namespace

ExitStatus RunUpdate(Platform& platform, TextView argumentText, const PayloadStore& store) {
  const bool silentMode = IsSilentMode(argumentText);
  bool legacyFirmware = false;

  if (!IdentifyDevice(platform, legacyFirmware)) {
    platform.ConsolePrint(FW_TEXT("The firmware version is incorrect!\n"));
    return EXIT_STATUS_FAILED;
  }
  // A program damaged on its way to the device is refused before anything on it changes.
  if (!VerifyPayload(platform, store)) return EXIT_STATUS_FAILED;
  if (legacyFirmware) DismountLegacyStores(platform);
  ShowFirmwareDescription(platform, store);

  // Until the drivers are installed there is nothing to undo: what was written stays.
  if (!WriteDriverFiles(platform, store, legacyFirmware)) return EXIT_STATUS_FAILED;
  if (!InstallFlashDrivers(platform)) return EXIT_STATUS_FAILED;

  const Handle flash1 = OpenFlashDevice(platform, FW_TEXT("NOR1:"));
  if (flash1 == INVALID_HANDLE) {
    platform.ConsolePrint(FW_TEXT("No NOR1 device!!!\n"));
    RemoveFlashDrivers(platform);
    return EXIT_STATUS_FAILED;
  }
  const Handle flash2 = OpenFlashDevice(platform, FW_TEXT("NOR2:"));
  if (flash2 == INVALID_HANDLE) {
    platform.ConsolePrint(FW_TEXT("No NOR2 device!!!\n"));
    platform.CloseObject(flash1);
    RemoveFlashDrivers(platform);
    return EXIT_STATUS_FAILED;
  }

  PayloadBytes image;
  if (!LoadPayloadEntry(platform, store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID, &image)) {
    CloseDevicesAndRemoveDrivers(platform, flash1, flash2);
    return EXIT_STATUS_FAILED;
  }

  platform.ConsolePrint(WELCOME_TEXT);
  if (!IsYes(ReadConfirmation(platform, silentMode))) {
    CloseDevicesAndRemoveDrivers(platform, flash1, flash2);
    return EXIT_STATUS_OK;
  }

  platform.ConsolePrint(
      FW_TEXT("The firmware upgrade procedure may take 5 minutes, please wait..\n"));
  if (legacyFirmware) PrepareLegacyUpdate(platform, flash1);
  if (!ProgramImage(platform, flash1, flash2, image.data, image.length)) {
    CloseDevicesAndRemoveDrivers(platform, flash1, flash2);
    if (legacyFirmware) platform.ConsolePrint(STILL_CLAIMED);
    return EXIT_STATUS_FAILED;
  }

  if (legacyFirmware) {
    // The driver restarts the device: devices, drivers and files are left to the restart.
    FormatLegacyNandAndReboot(platform, flash1);
    return EXIT_STATUS_OK;
  }

  CloseDevicesAndRemoveDrivers(platform, flash1, flash2);
  CarryOverSettings(platform, silentMode);
  OfferReboot(platform, silentMode);
  return EXIT_STATUS_OK;
}

}  // namespace fw
