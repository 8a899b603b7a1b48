// The whole run: the fixed road from the command line to the exit status, with its cleanups.
#include "core/update_sequence.h"

#include <optional>

#include "core/command_line.h"
#include "core/dialogue.h"
#include "flash/driver_installation.h"
#include "flash/image_programming.h"
#include "flash/legacy_format.h"
#include "settings/autolaunch_settings.h"
#include "settings/lan_settings.h"
#include "target/device_identification.h"
#include "target/firmware_description.h"
#include "target/payload_verification.h"

namespace fw {

namespace {

constexpr std::u16string_view WELCOME_TEXT =
    u"Welcome to the utility of the firmware upgrade program provided by Quenvik Technology.This "
    u"program overwrites the firmware image that was stored in the flash. The settings you have "
    u"ever made to the computer may be wiped out. Please BACKUP files before you continue this "
    u"process!!. During the upgrade process, please do not plug off the power supply. Otherwise, "
    u"incomplete process would damage the flash and force the computer into a disable state. "
    u"After the upgrade is completed, power the computer again.\nThe time spent of this procedure "
    u"depends on where the upgrade program resides. It takes about 5 minutes if this program "
    u"resides in the root directory (RAM File System), compact flash, or USB 2.0 devices. If the "
    u"program is in a USB 1.1 device, the procedure is very slow and may take about an hour to "
    u"complete.\n\nContinue the process? (y/n)";
// The one question kept and printed as 8-bit text.
constexpr std::string_view NETWORK_QUESTION =
    "Do you want to keep the current network settings on the next boot (Y/N)?";
constexpr std::u16string_view AUTOLAUNCH_QUESTION =
    u"Do you want to keep the current automatic launch settings.(Y/N)?";
constexpr std::u16string_view REBOOT_QUESTION = u"Reboot now? (Y/N)";

constexpr std::uint32_t REBOOT_ANSWER_PAUSE_MS = 1000;
constexpr int LAN_INTERFACES[] = {1, 2, 3};

Handle OpenFlashDevice(Platform& platform, std::u16string_view name) {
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
constexpr std::u16string_view STILL_CLAIMED =
    u"The flash stays claimed until the device restarts: the update cannot run again before a "
    u"restart.\n";

bool IsYes(char16_t answer) { return answer == u'Y' || answer == u'y'; }

void CarryOverSettings(Platform& platform, bool silentMode) {
  for (int n : LAN_INTERFACES) ShowLanConfiguration(platform, n);
  platform.ConsolePrint(NETWORK_QUESTION);
  if (ReadYesNo(platform, silentMode, u"Y\n", true)) {
    for (int n : LAN_INTERFACES) SaveLanSettings(platform, n);
  } else {
    for (int n : LAN_INTERFACES) WriteDefaultLanSettings(platform, n);
  }

  platform.ConsolePrint(AUTOLAUNCH_QUESTION);
  if (ReadYesNo(platform, silentMode, u"Y\n", true)) SaveAutolaunchSettings(platform);
}

void OfferReboot(Platform& platform, bool silentMode) {
  platform.ConsolePrint(REBOOT_QUESTION);
  const bool reboot = ReadYesNo(platform, silentMode, u"N\n", false);
  platform.Pause(REBOOT_ANSWER_PAUSE_MS);
  if (reboot) LaunchReboot(platform);
}

}  // namespace

ExitStatus RunUpdate(Platform& platform, std::u16string_view argumentText,
                     const PayloadStore& store) {
  const bool silentMode = IsSilentMode(argumentText);
  bool legacyFirmware = false;

  if (!IdentifyDevice(platform, legacyFirmware)) {
    platform.ConsolePrint(u"The firmware version is incorrect!\n");
    return EXIT_STATUS_FAILED;
  }
  // A program damaged on its way to the device is refused before anything on it changes.
  if (!VerifyPayload(platform, store)) return EXIT_STATUS_FAILED;
  if (legacyFirmware) DismountLegacyStores(platform);
  ShowFirmwareDescription(platform, store);

  // Until the drivers are installed there is nothing to undo: what was written stays.
  if (!WriteDriverFiles(platform, store, legacyFirmware)) return EXIT_STATUS_FAILED;
  if (!InstallFlashDrivers(platform)) return EXIT_STATUS_FAILED;

  const Handle flash1 = OpenFlashDevice(platform, u"NOR1:");
  if (flash1 == INVALID_HANDLE) {
    platform.ConsolePrint(u"No NOR1 device!!!\n");
    RemoveFlashDrivers(platform);
    return EXIT_STATUS_FAILED;
  }
  const Handle flash2 = OpenFlashDevice(platform, u"NOR2:");
  if (flash2 == INVALID_HANDLE) {
    platform.ConsolePrint(u"No NOR2 device!!!\n");
    platform.CloseObject(flash1);
    RemoveFlashDrivers(platform);
    return EXIT_STATUS_FAILED;
  }

  const std::optional<PayloadBytes> image =
      LoadPayloadEntry(platform, store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID);
  if (!image) {
    CloseDevicesAndRemoveDrivers(platform, flash1, flash2);
    return EXIT_STATUS_FAILED;
  }

  platform.ConsolePrint(WELCOME_TEXT);
  if (!IsYes(ReadConfirmation(platform, silentMode))) {
    CloseDevicesAndRemoveDrivers(platform, flash1, flash2);
    return EXIT_STATUS_OK;
  }

  platform.ConsolePrint(u"The firmware upgrade procedure may take 5 minutes, please wait..\n");
  if (legacyFirmware) PrepareLegacyUpdate(platform, flash1);
  if (!ProgramImage(platform, flash1, flash2, image->data, image->length)) {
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
