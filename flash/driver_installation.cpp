// Installing the updater's own NOR flash driver as "NOR1:" and "NOR2:", and removing it again.
#include "flash/driver_installation.h"

#include "platform/format.h"
#include "platform/wide_text.h"

namespace fw {
namespace {

const WideChar BUILT_IN_KEY[] = FW_TEXT("Drivers\\BuiltIn");
const WideChar DRIVER_PREFIX[] = FW_TEXT("NOR");
const WideChar LOCK_MODULE_FILE[] = FW_TEXT("\\fsdcs.dll");
const WideChar LOCK_WRITE_FAILURE[] =
    FW_TEXT("Write file fsdcs.dll failed: write %d B, size %d B\n");

// Literals, so each text is followed by its terminator, which the registry text values are
// written with.
struct FlashDriverRow {
  const WideChar* moduleFile;
  const WideChar* subkey;
  const WideChar* keyPath;
  uint32_t index;
  const WideChar* legacyName;
  const WideChar* loadFailure;
  const WideChar* writeFailure;
};

const FlashDriverRow FLASH_DRIVER_TABLE[] = {
    {FW_TEXT("\\norfmd1.dll"), FW_TEXT("NORFMD1"), FW_TEXT("Drivers\\BuiltIn\\NORFMD1"), 1,
     FW_TEXT("NOR1:"), FW_TEXT("\nMissing \\norfmd1.dll file!!\n"),
     FW_TEXT("Write file Norfmd1.dll failed: write %d B, size %d B\n")},
    {FW_TEXT("\\norfmd2.dll"), FW_TEXT("NORFMD2"), FW_TEXT("Drivers\\BuiltIn\\NORFMD2"), 2,
     FW_TEXT("NOR2:"), FW_TEXT("\nMissing \\norfmd2.dll file!!\n"),
     FW_TEXT("Write file Norfmd2.dll failed: write %d B, size %d B\n")},
};
const size_t FLASH_DRIVER_COUNT = sizeof FLASH_DRIVER_TABLE / sizeof FLASH_DRIVER_TABLE[0];

// The byte count of a literal's text with its terminator.
uint32_t TextBytes(TextView literal) {
  return static_cast<uint32_t>((literal.size() + 1) * sizeof(WideChar));
}

// Creates path anew, hidden, and writes the whole entry in one write. False after the failure
// message (count written, entry length) when the file did not receive it all; a file that
// cannot be created counts as 0 bytes written.
bool WriteEntryFile(Platform& platform, TextView path, const PayloadBytes& entry,
                    TextView failureFormat) {
  uint32_t written = 0;
  const Handle file =
      platform.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, ATTRIBUTE_HIDDEN);
  if (file != INVALID_HANDLE) {
    // The count written decides, whatever the call answers.
    static_cast<void>(platform.WriteToFile(file, entry.data, entry.length, &written));
    platform.CloseObject(file);
  }
  if (written != entry.length) {
    Print(platform, failureFormat, written, entry.length);
    return false;
  }
  return true;
}

// Sets the row's three values; all are attempted, any failure fails the row.
bool SetDriverValues(Platform& platform, RegKey key, const FlashDriverRow& row) {
  bool ok = platform.SetRegistryValue(key, FW_TEXT("Dll"), REG_TYPE_TEXT, row.moduleFile,
                                      TextBytes(row.moduleFile)) == REG_SUCCESS;
  ok = platform.SetRegistryValue(key, FW_TEXT("Prefix"), REG_TYPE_TEXT, DRIVER_PREFIX,
                                 TextBytes(DRIVER_PREFIX)) == REG_SUCCESS &&
       ok;
  ok = platform.SetRegistryValue(key, FW_TEXT("Index"), REG_TYPE_NUMBER, &row.index,
                                 sizeof row.index) == REG_SUCCESS &&
       ok;
  return ok;
}

void UnloadFlashDrivers(Platform& platform) {
  for (size_t i = 0; i < FLASH_DRIVER_COUNT; ++i) {
    UnloadDriverByLegacyName(platform, FLASH_DRIVER_TABLE[i].legacyName);
  }
}

}  // namespace

bool WriteDriverFiles(Platform& platform, const PayloadStore& store, bool legacyFirmware) {
  PayloadBytes driver;
  if (!LoadPayloadEntry(platform, store, PAYLOAD_TYPE_DRIVER, FLASH_DRIVER_MODULE_ID, &driver)) {
    return false;
  }
  // A driver that an interrupted run left loaded holds its module file, and the shared-lock
  // library with it: neither could be replaced while it stays.
  UnloadFlashDrivers(platform);
  for (size_t i = 0; i < FLASH_DRIVER_COUNT; ++i) {
    const FlashDriverRow& row = FLASH_DRIVER_TABLE[i];
    if (!WriteEntryFile(platform, row.moduleFile, driver, row.writeFailure)) return false;
  }
  // A current release already has the shared-lock library.
  if (!legacyFirmware) return true;
  PayloadBytes lock;
  if (!LoadPayloadEntry(platform, store, PAYLOAD_TYPE_DRIVER, FLASH_LOCK_MODULE_ID, &lock)) {
    return false;
  }
  return WriteEntryFile(platform, LOCK_MODULE_FILE, lock, LOCK_WRITE_FAILURE);
}

bool InstallFlashDrivers(Platform& platform) {
  // Whatever holds either name, an instance left by an earlier run included, goes first.
  UnloadFlashDrivers(platform);
  RegKey parent = 0;
  const bool parentOpen =
      platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, BUILT_IN_KEY, &parent) == REG_SUCCESS;
  for (size_t i = 0; i < FLASH_DRIVER_COUNT; ++i) {
    const FlashDriverRow& row = FLASH_DRIVER_TABLE[i];
    RegKey key = 0;
    // A row whose key cannot be created is passed over; the missing device shows when opened.
    if (!parentOpen || platform.CreateRegistryKey(parent, row.subkey, &key) != REG_SUCCESS) {
      continue;
    }
    bool rowOk = SetDriverValues(platform, key, row);
    platform.CloseRegistryKey(key);
    // Attempted even when a value was not set.
    if (platform.LoadDeviceDriver(row.keyPath, 0) == 0) {
      platform.ConsolePrint(row.loadFailure);
      rowOk = false;
    }
    if (!rowOk) {
      // A driver already loaded stays loaded.
      platform.CloseRegistryKey(parent);
      return false;
    }
  }
  if (parentOpen) platform.CloseRegistryKey(parent);
  return true;
}

void RemoveFlashDrivers(Platform& platform) {
  // Every result is ignored: a failed step does not stop the later ones.
  UnloadFlashDrivers(platform);
  RegKey parent = 0;
  if (platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, BUILT_IN_KEY, &parent) == REG_SUCCESS) {
    for (size_t i = 0; i < FLASH_DRIVER_COUNT; ++i) {
      platform.DeleteRegistryKey(parent, FLASH_DRIVER_TABLE[i].subkey);
    }
    platform.FlushRegistryKey(parent);
    platform.CloseRegistryKey(parent);
  }
  for (size_t i = 0; i < FLASH_DRIVER_COUNT; ++i) {
    platform.RemoveFile(FLASH_DRIVER_TABLE[i].moduleFile);
  }
  // The shared-lock library stays: other modules on the device may import it.
}

void UnloadDriverByLegacyName(Platform& platform, TextView legacyName) {
  DeviceInfoRecord record = DeviceInfoRecord();
  record.size = DEVICE_INFO_RECORD_SIZE;
  const Handle search = platform.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, FW_TEXT("*"), &record);
  if (search == 0) return;
  const size_t nameCapacity = sizeof record.legacyName / sizeof record.legacyName[0];
  do {
    if (TerminatedText(record.legacyName, nameCapacity) == legacyName) {
      platform.UnloadDeviceDriver(record.device);
      break;
    }
  } while (platform.NextDeviceInSearch(search, &record) != 0);
  // Ended on every way out of the walk: an open search holds the device manager's state.
  platform.EndDeviceSearch(search);
}

}  // namespace fw
